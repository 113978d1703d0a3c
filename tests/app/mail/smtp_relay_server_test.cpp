/*
 * Drives the relay from Start to OnFinished against local DNS and SMTP servers and checks the code
 * each recipient gets. The tests script the servers, build a TRelayRun on them, set recipients and
 * limits, then run events until the relay finishes. A code of 0 means delivered, a positive code
 * is the server's own reply, and negative codes come from the relay itself. The last test covers
 * the parsing of DNS server entries without any network.
 */
#include "app/mail/smtp_relay_server.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <map>
#include <memory>

#include "app/mail/dns_servers.h"
#include "local_servers.h"

namespace quintaral::mail {
namespace {

using testing::TDnsResponder;
using testing::TSmtpTestServer;
using testing::WaitFor;

// A relay wired to the test's servers, recording every event.
struct TRelayRun {
  TSmtpRelayServer relay;
  // Reading a missing index with [] adds a 0, which looks like success; count() tells the two
  // apart.
  std::map<int, int> results;  // recipient index -> code
  int processed = 0;
  // A count and not a flag, so that a second call of OnFinished can be detected.
  int finished = 0;
  bool aborted = false;

  // Copies the ports now, so the servers must already be listening. The callbacks hold this, so
  // the object must stay where it was built, and the servers should outlive it.
  TRelayRun(const TDnsResponder& dns, const TSmtpTestServer& smtp) {
    relay.SetDns(dns.Entry());
    relay.SetSmtpPort(smtp.Port());
    relay.SetFrom(QStringLiteral("sender@quintaral.test"));
    relay.SetHeaderFrom(QStringLiteral("<sender@quintaral.test>"));
    relay.SetSubject(QStringLiteral("Prueba"));
    relay.SetBody({QStringLiteral("Hola")});
    relay.SetSignon(QStringLiteral("client.test"));
    relay.SetcharSet(QStringLiteral("windows-1252"));
    relay.OnEMailProcessed = [this](int index, int err) {
      results[index] = err;
      ++processed;
    };
    relay.OnFinished = [this](bool a) {
      ++finished;
      aborted = a;
    };
  }
  bool Run(int ms = 20000) {
    relay.Start();
    // The wait starts after Start has returned. False means that OnFinished didn't come within ms;
    // a failed delivery still gives true.
    return WaitFor([this] { return finished > 0; }, ms);
  }
};

TEST(SmtpRelayServer, DeliversToEveryRecipientWithinTheConnectionLimit) {
  TDnsResponder dns;
  dns.Set("a.test", {TDnsResponder::Kind::kMx, "localhost"});
  // The mail host may be a literal address as well as a name; both lead to the same server.
  dns.Set("b.test", {TDnsResponder::Kind::kMx, "127.0.0.1"});
  dns.Set("c.test", {TDnsResponder::Kind::kMx, "localhost"});
  TSmtpTestServer smtp;
  TRelayRun run(dns, smtp);
  QStringList to = {"uno@a.test", "dos@b.test", "tres@c.test", "cuatro@a.test", "cinco@b.test"};
  run.relay.SetRecipients(to);
  // Five recipients over two connections force the relay to take up waiting recipients as sessions
  // end.
  run.relay.SetConnections(2);
  ASSERT_TRUE(run.Run());
  ASSERT_EQ(run.results.size(), 5u);
  for (auto [index, err] : run.results) EXPECT_EQ(err, 0) << index;
  EXPECT_EQ(run.finished, 1);
  EXPECT_FALSE(run.aborted);
  EXPECT_FALSE(run.relay.Busy());
  // Only an upper bound: a quick session may end before the next one opens.
  EXPECT_LE(smtp.MaxConcurrent(), 2);
  QStringList seen;
  for (const auto& s : smtp.Sessions()) {
    EXPECT_TRUE(s.completed);
    seen += s.rcpt;
  }
  // Parallel sessions end in no fixed order, so both lists are sorted before they are compared.
  seen.sort();
  to.sort();
  EXPECT_EQ(seen, to);
  // The session runs the commands in order, one recipient each.
  QByteArray first = smtp.Sessions()[0].received;
  EXPECT_TRUE(
      first.startsWith("HELO client.test\r\nMAIL FROM:<sender@quintaral.test>\r\nRCPT TO:<"));
  // The lone dot ends the data and QUIT comes last, so the session was closed properly and not
  // just dropped.
  EXPECT_TRUE(first.endsWith("\r\n.\r\nQUIT\r\n"));
  // Nothing more happens after the end.
  WaitFor([] { return false; }, 300);
  // The condition above is always false, so that wait just runs events for 300 ms and gives a
  // second finish time to show up.
  EXPECT_EQ(run.finished, 1);
}

TEST(SmtpRelayServer, ReportsTheRefusalOfOneRecipientOnly) {
  TDnsResponder dns;
  dns.Set("a.test", {TDnsResponder::Kind::kMx, "localhost"});
  TSmtpTestServer smtp;
  smtp.rcpt_replies["no@a.test"] = "550 No such user\r\n";
  TRelayRun run(dns, smtp);
  run.relay.SetRecipients({"si@a.test", "no@a.test", "tambien@a.test"});
  // All three can be under way at once, so the codes also show that each reply is matched to its
  // own recipient.
  run.relay.SetConnections(3);
  ASSERT_TRUE(run.Run());
  EXPECT_EQ(run.results[0], 0);
  EXPECT_EQ(run.results[1], 550);
  EXPECT_EQ(run.results[2], 0);
}

// An alias or address record in first place ends in -1, although a usable MX record follows it.
// The session count shows whether the relay went on to that record anyway.
TEST(SmtpRelayServer, UsesOnlyTheFirstAnswerRecord) {
  struct Case {
    TDnsResponder::Kind kind;
    QString address;
    int expected;
    bool delivered;
  } cases[] = {
      {TDnsResponder::Kind::kCnameThenMx, "ana@cname.test", -1, false},
      {TDnsResponder::Kind::kARecord, "ana@arecord.test", -1, false},
      {TDnsResponder::Kind::kError, "ana@nxdomain.test", -1, false},
      // No records: the domain itself is the mail host.
      {TDnsResponder::Kind::kNoRecords, "ana@localhost", 0, true},
      // A forged answer to another query is ignored; the real one follows.
      {TDnsResponder::Kind::kWrongIdThenMx, "ana@forged.test", 0, true},
  };
  for (const Case& c : cases) {
    TDnsResponder dns;
    dns.Set(c.address.section('@', 1), {c.kind, "localhost"});
    TSmtpTestServer smtp;
    TRelayRun run(dns, smtp);
    run.relay.SetRecipients({c.address});
    ASSERT_TRUE(run.Run()) << c.address.toStdString();
    EXPECT_EQ(run.results[0], c.expected) << c.address.toStdString();
    EXPECT_EQ(smtp.Sessions().size(), c.delivered ? 1u : 0u) << c.address.toStdString();
  }
}

TEST(SmtpRelayServer, AsksEachSilentDnsServerOnceThenGivesUp) {
  // No domain is set, so all three use the silent fallback and merely count the query.
  TDnsResponder d1, d2, d3;
  TSmtpTestServer smtp;
  TRelayRun run(d1, smtp);
  // Replaces the single server set by TRelayRun. The double space checks that extra blanks don't
  // make an empty entry.
  run.relay.SetDns(d1.Entry() + "  " + d2.Entry() + " " + d3.Entry());
  // One second of patience per server makes about three in all, well inside the 15 seconds
  // allowed.
  run.relay.SetTimeOut(1);
  run.relay.SetRecipients({"ana@silent.test"});
  ASSERT_TRUE(run.Run(15000));
  EXPECT_EQ(run.results[0], -9);
  EXPECT_EQ(d1.Queries(), 1);
  EXPECT_EQ(d2.Queries(), 1);
  EXPECT_EQ(d3.Queries(), 1);
  EXPECT_EQ(d1.Asked(), QStringList{"silent.test"});
}

TEST(SmtpRelayServer, TimesOutASilentSession) {
  TDnsResponder dns;
  dns.Set("a.test", {TDnsResponder::Kind::kMx, "localhost"});
  TSmtpTestServer smtp;
  // The server then neither answers DATA nor enters its data mode, so the session stalls with the
  // connection open.
  smtp.data_reply.clear();  // no answer to DATA
  TRelayRun run(dns, smtp);
  run.relay.SetTimeOut(1);
  run.relay.SetRecipients({"ana@a.test"});
  ASSERT_TRUE(run.Run(10000));
  EXPECT_EQ(run.results[0], -2);
  // A timeout is the result of one recipient; aborted is meant for a run stopped by Abort.
  EXPECT_FALSE(run.aborted);
}

// Each case breaks one step of an otherwise good session. Codes such as 554 must come through
// unchanged, while a reply the relay can't accept gives -3 in the greeting and -5 later on.
TEST(SmtpRelayServer, ReportsTheFailingStep) {
  struct Case {
    const char* what;
    std::function<void(TSmtpTestServer&)> setup;
    int expected;
  } cases[] = {
      {"greeting refused", [](TSmtpTestServer& s) { s.greeting = "554 Go away\r\n"; }, 554},
      {"greeting line too long",
       [](TSmtpTestServer& s) { s.greeting = "220 " + QByteArray(600, 'x') + "\r\n"; }, -3},
      {"mail from refused", [](TSmtpTestServer& s) { s.mail_from_reply = "553 Bad sender\r\n"; },
       553},
      {"reply of too many lines",
       [](TSmtpTestServer& s) {
         // The hyphen after 250 says that more lines follow, so the final "250 OK" would make the
         // reply valid if its length weren't limited.
         s.mail_from_reply = QByteArray("250-more\r\n").repeated(70) + "250 OK\r\n";
       },
       -5},
      {"garbage reply", [](TSmtpTestServer& s) { s.mail_from_reply = "hello\r\n"; }, -5},
      {"data refused", [](TSmtpTestServer& s) { s.data_reply = "451 Later\r\n"; }, 451},
      {"message refused", [](TSmtpTestServer& s) { s.end_reply = "552 Too big\r\n"; }, 552},
  };
  for (const Case& c : cases) {
    TDnsResponder dns;
    dns.Set("a.test", {TDnsResponder::Kind::kMx, "localhost"});
    TSmtpTestServer smtp;
    // Must come before the run, because the greeting is sent as soon as a connection is accepted.
    c.setup(smtp);
    TRelayRun run(dns, smtp);
    run.relay.SetRecipients({"ana@a.test"});
    ASSERT_TRUE(run.Run()) << c.what;
    EXPECT_EQ(run.results[0], c.expected) << c.what;
  }
}

TEST(SmtpRelayServer, ReportsAConnectionThatCannotOpen) {
  TDnsResponder dns;
  dns.Set("a.test", {TDnsResponder::Kind::kMx, "127.0.0.1"});
  TSmtpTestServer smtp;
  TRelayRun run(dns, smtp);
  // Overrides the port taken from smtp, which is here only because TRelayRun needs one. The
  // refused connection gives -3, not a timeout.
  run.relay.SetSmtpPort(testing::ClosedPort());
  run.relay.SetRecipients({"ana@a.test"});
  ASSERT_TRUE(run.Run());
  EXPECT_EQ(run.results[0], -3);
}

TEST(SmtpRelayServer, AbortEndsSessionsAndDnsWaits) {
  TDnsResponder dns;
  dns.Set("a.test", {TDnsResponder::Kind::kMx, "localhost"});
  TSmtpTestServer smtp;
  // Holds the first session at DATA, so it can't end by itself before the abort.
  smtp.data_reply.clear();
  TRelayRun run(dns, smtp);
  // One worker in a stalled session, one waiting for a DNS answer that
  // never comes, and a third recipient that is never served.
  run.relay.SetRecipients({"ana@a.test", "luis@silent.test", "eva@a.test"});
  run.relay.SetConnections(2);
  run.relay.Start();
  // Start only sets things going; this waits until the first session has really reached DATA, so
  // the abort meets it in mid-session.
  ASSERT_TRUE(WaitFor(
      [&] { return smtp.Sessions().size() == 1 && smtp.Sessions()[0].received.contains("DATA"); },
      5000));
  run.relay.Abort();
  // Busy() turns false within Abort, while OnFinished is waited for separately.
  EXPECT_FALSE(run.relay.Busy());
  ASSERT_TRUE(WaitFor([&] { return run.finished > 0; }, 5000));
  EXPECT_TRUE(run.aborted);
  EXPECT_EQ(run.results[0], -8);
  EXPECT_EQ(run.results[1], -8);
  // The third recipient was never begun, so it must have no result at all. count() is used because
  // [] would create one.
  EXPECT_EQ(run.results.count(2), 0u);
  EXPECT_EQ(run.finished, 1);
}

TEST(SmtpRelayServer, RefusesChangesWhileSending) {
  TDnsResponder dns;
  TSmtpTestServer smtp;
  TRelayRun run(dns, smtp);
  run.relay.SetTimeOut(1);
  run.relay.SetRecipients({"ana@silent.test"});
  run.relay.Start();
  // True as soon as Start returns, before any event has run, so the refusals below don't depend on
  // timing.
  EXPECT_TRUE(run.relay.Busy());
  try {
    run.relay.SetFrom("otro@quintaral.test");
    // Reached only if SetFrom doesn't throw.
    FAIL() << "no refusal";
  } catch (const TSmtpRelayServerException& e) {
    EXPECT_STREQ(e.what(), "Component is busy");
  }
  EXPECT_THROW(run.relay.Start(), TSmtpRelayServerException);
  // A refused setter must leave the old value in place.
  EXPECT_EQ(run.relay.From(), "sender@quintaral.test");
  // Ends the run inside the test instead of leaving it to the destructors.
  run.relay.Abort();
  ASSERT_TRUE(WaitFor([&] { return run.finished > 0; }, 5000));
}

TEST(SmtpRelayServer, StartRefusals) {
  TDnsResponder dns;
  TSmtpTestServer smtp;
  // Every call gets a fresh relay with valid settings and spoils them in one respect. The servers
  // are shared, so the counts at the end cover all the refusals together.
  auto message = [&](const std::function<void(TSmtpRelayServer&)>& setup) -> std::string {
    TRelayRun run(dns, smtp);
    run.relay.SetRecipients({"ana@a.test"});
    setup(run.relay);
    try {
      run.relay.Start();
    } catch (const TSmtpRelayServerException& e) {
      // A refused Start must not leave the relay busy, or it could not be corrected and started
      // again.
      EXPECT_FALSE(run.relay.Busy());
      return e.what();
    }
    run.relay.Abort();
    return "started";
  };
  EXPECT_EQ(message([](TSmtpRelayServer& r) { r.SetFrom(""); }), "FROM property is empty");
  EXPECT_EQ(message([](TSmtpRelayServer& r) {
              // An empty list makes the relay look at resolv.conf, so that path must lead nowhere
              // too; otherwise the result would depend on the machine.
              r.SetDns("");
              r.SetResolvConf("/nonexistent/resolv.conf");
            }),
            "No DNS SERVER Available");
  EXPECT_EQ(message([](TSmtpRelayServer& r) { r.SetFrom("a@b>\r\nRCPT TO:<x@y"); }),
            "Invalid FROM address");
  EXPECT_EQ(message([](TSmtpRelayServer& r) { r.SetSubject("Hola\r\nBcc: x@localhost"); }),
            "Line break in a header");
  // The refusals come before any network traffic: no session and no query.
  EXPECT_EQ(smtp.Sessions().size(), 0u);
  EXPECT_EQ(dns.Queries(), 0);
}

TEST(SmtpRelayServer, RefusesAnAddressThatWouldAddCommands) {
  TDnsResponder dns;
  dns.Set("a.test", {TDnsResponder::Kind::kMx, "localhost"});
  TSmtpTestServer smtp;
  TRelayRun run(dns, smtp);
  // The first address would end the RCPT command and add another, the second holds a blank. Both
  // get -4 on their own, and the third is still delivered.
  run.relay.SetRecipients({"x@a.test>\r\nRCPT TO:<y@a.test", "ana @a.test", "bien@a.test"});
  ASSERT_TRUE(run.Run());
  EXPECT_EQ(run.results[0], -4);
  EXPECT_EQ(run.results[1], -4);
  EXPECT_EQ(run.results[2], 0);
  // One session for three recipients shows that the refused ones never opened a connection.
  ASSERT_EQ(smtp.Sessions().size(), 1u);
  EXPECT_EQ(smtp.Sessions()[0].rcpt, QStringList{"bien@a.test"});
}

TEST(SmtpRelayServer, NoRecipientsFinishesAtOnce) {
  TDnsResponder dns;
  TSmtpTestServer smtp;
  TRelayRun run(dns, smtp);
  // The relay must still report its end, or a caller waiting for OnFinished would hang. No
  // recipient event comes.
  ASSERT_TRUE(run.Run(2000));
  EXPECT_FALSE(run.aborted);
  EXPECT_FALSE(run.relay.Busy());
  EXPECT_EQ(run.processed, 0);
}

TEST(SmtpRelayServer, EmptyRecipientEndsInTimeOut) {
  TDnsResponder dns;
  TSmtpTestServer smtp;
  TRelayRun run(dns, smtp);
  run.relay.SetTimeOut(1);
  // There is no domain to ask about, so no DNS query is sent, yet the recipient isn't skipped: it
  // ends in -2 once the one second is over.
  run.relay.SetRecipients({""});
  ASSERT_TRUE(run.Run(10000));
  EXPECT_EQ(run.results[0], -2);
  EXPECT_EQ(dns.Queries(), 0);
}

TEST(SmtpRelayServer, OnGetDataChangesEachMessage) {
  TDnsResponder dns;
  dns.Set("a.test", {TDnsResponder::Kind::kMx, "localhost"});
  TSmtpTestServer smtp;
  TRelayRun run(dns, smtp);
  run.relay.SetRecipients({"ana@a.test"});
  // The arguments are references, and what the callback leaves in them goes into the message in
  // place of the relay's own settings.
  run.relay.OnGetData = [](int index, QString& to, QString& subject, QStringList& body) {
    to = "Ana <ana@a.test>";
    subject = "Asunto propio";
    body = {"Cuerpo propio"};
  };
  ASSERT_TRUE(run.Run());
  ASSERT_EQ(run.results[0], 0);
  auto headers = testing::ParseHeaders(testing::Undot(smtp.Sessions()[0].data)).headers;
  EXPECT_EQ(headers["to"], "Ana <ana@a.test>");
  EXPECT_EQ(headers["subject"], "Asunto propio");
  // Searches the raw data; plain ASCII words like these look the same in quoted-printable.
  EXPECT_TRUE(smtp.Sessions()[0].data.contains("Cuerpo propio"));
}

TEST(DnsServers, ReadsEntriesAndPorts) {
  QTemporaryDir dir;
  QFile f(dir.filePath("resolv.conf"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(
      "# comment\nsearch example.test\nnameserver 10.0.0.1\n  nameserver   ::1\n;x\nnameserver\n");
  f.close();
  // Comments, other keywords and a nameserver line without an address add nothing, while leading
  // or repeated blanks are allowed. The order of the file is kept.
  EXPECT_EQ(ReadResolvConf(f.fileName()), (QStringList{"10.0.0.1", "::1"}));
  // A file that can't be opened gives an empty list, not an error.
  EXPECT_TRUE(ReadResolvConf(dir.filePath("none")).isEmpty());

  TDnsServer s;
  ASSERT_TRUE(ParseDnsServer("127.0.0.1:5353", &s));
  EXPECT_EQ(s.port, 5353);
  ASSERT_TRUE(ParseDnsServer("10.1.2.3", &s));
  EXPECT_EQ(s.port, 53);
  // The colons of a bare IPv6 address aren't taken for a port, so 53 applies; a port needs
  // brackets, as in "[::1]:54".
  ASSERT_TRUE(ParseDnsServer("::1", &s));
  EXPECT_EQ(s.port, 53);
  ASSERT_TRUE(ParseDnsServer("[::1]:54", &s));
  EXPECT_EQ(s.port, 54);
  // Ports run from 1 to 65535, so 0 and 70000 fail. A host name fails as well: entries must be
  // numeric addresses.
  EXPECT_FALSE(ParseDnsServer("127.0.0.1:0", &s));
  EXPECT_FALSE(ParseDnsServer("127.0.0.1:70000", &s));
  EXPECT_FALSE(ParseDnsServer("dns.example.test", &s));
  EXPECT_EQ(SplitDnsList("  1.1.1.1   2.2.2.2 "), (QStringList{"1.1.1.1", "2.2.2.2"}));
}

}  // namespace
}  // namespace quintaral::mail
