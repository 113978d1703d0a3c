// Server procedures called from a remote session: the parameters go in and
// the results come back through the client's own call, the procedure's
// progress reaches the client's hook while it runs, and the client's stop
// ends it on the server.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/components/quarix_engine.h"
#include "engine/components/quarix_params.h"
#include "engine/components/quarix_session.h"
#include "engine/core/engine_hooks.h"
#include "engine/core/remote/request_codes.h"
#include "remote_cursor_fixture.h"
#include "tcp_proxy.h"
#include "tests/engine/core/child_process.h"

namespace quarix::testing {
namespace {

using TSteps = std::vector<std::pair<std::string, int>>;

// "Cierre" takes "Pasos" steps, reports each one and stops when told to;
// it answers the last percent reached and its note turned round.
struct TCierre {
  std::mutex Lock;
  int Calls = 0;
  int Reached = -1;

  static void Hook(void* owner, TDataSession* session, std::string_view name,
                   TProcedureParams& params) {
    auto* self = static_cast<TCierre*>(owner);
    TQuarixParams in;
    in.UnpackBlock(params.InCount, params.InData, params.InSize);
    const int steps = in.FindParam("Pasos") != nullptr ? in.FindParam("Pasos")->AsInteger() : 0;
    const TQuarixParam* status = in.FindParam("Estado");
    const std::string prefix = status != nullptr ? status->AsString() : std::string(name);
    int reached = 0;
    for (int i = 1; i <= steps; ++i) {
      const int percent = i * 100 / steps;
      bool goOn = true;
      session->CallProcedureProgressHook(prefix + " paso " + std::to_string(i),
                                         static_cast<std::uint16_t>(percent), goOn);
      reached = percent;
      if (!goOn) break;
    }
    {
      std::lock_guard<std::mutex> lock(self->Lock);
      ++self->Calls;
      self->Reached = reached;
    }
    TQuarixParams out;
    TQuarixParam* p = out.AddParam();
    p->SetName("Alcanzado");
    p->SetAsInteger(reached);
    if (TQuarixParam* note = in.FindParam("Nota")) {
      std::string text = note->AsString();
      std::reverse(text.begin(), text.end());
      TQuarixParam* q = out.AddParam();
      q->SetName("Nota");
      q->SetAsMemo(text);
    }
    params.OutData = out.PackBlock();
    params.OutCount = static_cast<std::uint16_t>(out.Count());
  }
};

class RemoteProcedureCall : public RemoteCursor {
 public:
  void SetUp() override {
    RemoteCursor::SetUp();
    server::TConfiguration& c = server->Configuration();
    ASSERT_TRUE(c.AddProcedure("Cierre", "Cierre del ejercicio"));
    ASSERT_TRUE(c.AddProcedure("Secreta", ""));
    ASSERT_TRUE(c.AddProcedureUser("Cierre", "ana", 1));
    GetEngine().SetServerProcedureHook(&cierre, &TCierre::Hook);
  }
  void TearDown() override {
    GetEngine().SetServerProcedureHook(nullptr, nullptr);
    RemoteCursor::TearDown();
  }

  // Calls "Cierre" with that many steps and a note; the results by name.
  static std::unique_ptr<TQuarixParams> Call(TDataSession& session, int steps,
                                             const std::string& note = "",
                                             const std::string& name = "Cierre",
                                             const std::string& status = "") {
    TQuarixParams in;
    TQuarixParam* p = in.AddParam();
    p->SetName("Pasos");
    p->SetAsInteger(steps);
    if (!note.empty()) {
      TQuarixParam* q = in.AddParam();
      q->SetName("Nota");
      q->SetAsMemo(note);
    }
    if (!status.empty()) {
      TQuarixParam* q = in.AddParam();
      q->SetName("Estado");
      q->SetAsMemo(status);
    }
    const std::vector<std::uint8_t> block = in.PackBlock();
    TProcedureParams params;
    params.InCount = static_cast<std::uint16_t>(in.Count());
    params.InData = block.data();
    params.InSize = static_cast<std::uint32_t>(block.size());
    session.CallProcedure(name, params);
    auto out = std::make_unique<TQuarixParams>();
    out->UnpackBlock(params.OutCount, params.OutData.data(), params.OutData.size());
    return out;
  }

 protected:
  TCierre cierre;
};

struct TProgressAnswer {
  TSteps Seen;
  int StopAt = 1000;  // answer stop from this percent on
  static void Hook(void* data, std::string_view status, std::uint16_t percent, bool& goOn) {
    auto* self = static_cast<TProgressAnswer*>(data);
    self->Seen.emplace_back(std::string(status), percent);
    EXPECT_TRUE(goOn) << "the client's hook is asked with continue set";
    goOn = percent < self->StopAt;
  }
};

TEST_F(RemoteProcedureCall, ProgressReachesTheClientAndItsStopEndsTheProcedure) {
  TRemoteDiario remote(port);
  TDataSession& s = *remote.Session;

  // Run to the end: every step reported with its status and percent, and
  // the results (a number and a memo) back.
  TProgressAnswer all;
  s.SetProcedureProgressHook(&all, &TProgressAnswer::Hook);
  std::unique_ptr<TQuarixParams> out = Call(s, 4, "cierre anual");
  EXPECT_EQ(all.Seen, (TSteps{{"Cierre paso 1", 25},
                              {"Cierre paso 2", 50},
                              {"Cierre paso 3", 75},
                              {"Cierre paso 4", 100}}));
  ASSERT_NE(out->FindParam("Alcanzado"), nullptr);
  EXPECT_EQ(out->FindParam("Alcanzado")->AsInteger(), 100);
  ASSERT_NE(out->FindParam("Nota"), nullptr);
  EXPECT_EQ(out->FindParam("Nota")->AsString(), "launa erreic");

  // Stop at half way: the server's procedure sees the stop and ends there.
  TProgressAnswer half;
  half.StopAt = 50;
  s.SetProcedureProgressHook(&half, &TProgressAnswer::Hook);
  out = Call(s, 4);
  EXPECT_EQ(half.Seen, (TSteps{{"Cierre paso 1", 25}, {"Cierre paso 2", 50}}));
  EXPECT_EQ(out->FindParam("Alcanzado")->AsInteger(), 50);
  {
    std::lock_guard<std::mutex> lock(cierre.Lock);
    EXPECT_EQ(cierre.Reached, 50);
    EXPECT_EQ(cierre.Calls, 2);
  }

  // Without a hook the procedure runs on; no parameters at all travel too.
  s.SetProcedureProgressHook(nullptr, nullptr);
  EXPECT_EQ(Call(s, 3)->FindParam("Alcanzado")->AsInteger(), 100);
  TProcedureParams none;
  s.CallProcedure("Cierre", none);
  EXPECT_EQ(none.OutCount, 1);

  // A status longer than a text may travel arrives cut, and the call goes
  // on.
  TProgressAnswer cut;
  s.SetProcedureProgressHook(&cut, &TProgressAnswer::Hook);
  const std::string longStatus(300, 'x');
  EXPECT_EQ(Call(s, 1, "", "Cierre", longStatus)->FindParam("Alcanzado")->AsInteger(), 100);
  ASSERT_EQ(cut.Seen.size(), 1u);
  EXPECT_EQ(cut.Seen[0].first, longStatus.substr(0, 255));
  s.SetProcedureProgressHook(nullptr, nullptr);

  // A procedure the user may not run, or that does not exist: 11300 and
  // the handler never runs; the session goes on.
  for (const char* name : {"Secreta", "Nada"}) {
    TProcedureParams params;
    EXPECT_EQ(CodeOf([&] { s.CallProcedure(name, params); }), 11300) << name;
  }
  std::lock_guard<std::mutex> lock(cierre.Lock);
  EXPECT_EQ(cierre.Calls, 5);
}

// The program's road: a remote session component, whose progress event
// answers Abort, against a server in a process of its own (a program's
// engine is either a server or a client).
TEST(RemoteProcedureComponents, TheSessionsProgressEventAnswersAbort) {
  TempFolder folder;
  {
    server::TConfiguration c;
    c.SetFileName(folder.File("srv.scf"));
    c.Load();
    c.AddUser("ana", "Secreto1", 10, false, "");
    c.AddProcedure("Cierre", "");
    c.AddProcedureUser("Cierre", "ana", 1);
    ASSERT_TRUE(c.Save());
  }
  Pipe portPipe, donePipe;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int code = 1;
    try {
      TLogCatcher log;
      TCierre cierre;
      GetEngine().SetServerProcedureHook(&cierre, &TCierre::Hook);
      server::TDataServer server(LoopbackSettings(folder));
      server.StartMainServer();
      const std::uint16_t port = server.MainPort();
      if (write(portPipe.fd[1], &port, sizeof port) == sizeof port) {
        donePipe.Receive();
        std::lock_guard<std::mutex> lock(cierre.Lock);
        code = cierre.Calls == 1 ? cierre.Reached : 2;
      }
    } catch (...) {
    }
    _exit(code);
  }
  std::uint16_t port = 0;
  ASSERT_EQ(read(portPipe.fd[0], &port, sizeof port), static_cast<ssize_t>(sizeof port));
  InitializeComponents();
  {
    TQuarixSession session;
    session.SetSessionName("Remota");
    session.SetSessionType(stRemote);
    session.SetRemoteAddress("127.0.0.1");
    session.SetRemotePort(port);
    session.OnRemoteLogin = [](TQuarixSession*, std::string& user, std::string& password,
                               bool& goOn) {
      user = "ana";
      password = "Secreto1";
      goOn = true;
    };
    TSteps seen;
    session.OnRemoteProcedureProgress = [&](TQuarixSession*, const std::string& status,
                                            std::uint16_t percent, bool& abort) {
      seen.emplace_back(status, percent);
      EXPECT_FALSE(abort);
      abort = percent >= 60;
    };
    session.SetActive(true);
    ASSERT_NE(session.EngineSession(), nullptr);
    const auto out = RemoteProcedureCall::Call(*session.EngineSession(), 5);
    EXPECT_EQ(seen, (TSteps{{"Cierre paso 1", 20}, {"Cierre paso 2", 40}, {"Cierre paso 3", 60}}));
    ASSERT_NE(out->FindParam("Alcanzado"), nullptr);
    EXPECT_EQ(out->FindParam("Alcanzado")->AsInteger(), 60);
    session.SetActive(false);
  }
  FinalizeComponents();
  donePipe.Send('x');
  // The server's procedure stopped where the event said.
  EXPECT_EQ(WaitChild(child), 60);
}

// A procedure may change anything: when its reply is lost it is not run a
// second time; the caller learns that the outcome is unknown and the
// session works on.
TEST_F(RemoteProcedureCall, ALostReplyIsNotRunAgain) {
  TTcpProxy proxy(port);
  TRemoteDiario remote(proxy.Port());
  proxy.DropReplyOf(REQUEST_PROCEDURE);
  EXPECT_EQ(CodeOf([&] { Call(*remote.Session, 2); }), QUARIX_REMOTECOMMLOST);
  EXPECT_EQ(proxy.CountRequests(REQUEST_PROCEDURE), 1u);
  EXPECT_EQ(remote.Session->GetServerName(), "PRUEBAS");
  {
    std::lock_guard<std::mutex> lock(cierre.Lock);
    EXPECT_EQ(cierre.Calls, 1);
  }
  EXPECT_EQ(Call(*remote.Session, 2)->FindParam("Alcanzado")->AsInteger(), 100);
}

}  // namespace
}  // namespace quarix::testing
