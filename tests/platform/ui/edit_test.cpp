/*
 * Drives the edit controls and dialogs with simulated keys and clicks, then checks the values they
 * give back. Plain edits are filled and read directly, while a modal dialog blocks its caller, so
 * each test queues its answer in script_ before the call that opens it. The file dialogs go
 * through a replaceable handler, and the data layer's login prompts through hooks that the
 * application installs. Those hooks and the format settings outlive a test, so the tests that
 * change them put them back at the end.
 */
#include "platform/ui/controls/edit.h"

#include <QLineEdit>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/db/connection.h"
#include "platform/db/format_settings.h"
#include "platform/db/variant.h"
#include "platform/ui/application.h"
#include "platform/ui/controls/file_edit.h"
#include "platform/ui/controls/rich_editor_dialog.h"
#include "platform/ui/db/login_dialogs.h"
#include "platform/ui/rtf.h"
#include "ui_test_fixture.h"

namespace quarix {
namespace {

class EditTest : public UiTest {};

TEST_F(EditTest, MaskKeepsItsLiteralsInTheValue) {
  TEdit edit;
  // The 1 in the second part of the mask keeps the literals in the value, so twenty typed digits
  // come back grouped 4-4-2-10 with their hyphens.
  edit.SetEditMask("####-####-##-##########;1;_");
  TypeText(&edit, "12345678901234567890");
  EXPECT_EQ(edit.Value(), "1234-5678-90-1234567890");
  edit.SetValue("4321-8765-09-0987654321");
  EXPECT_EQ(edit.Value(), "4321-8765-09-0987654321");

  TEdit bare;
  // With 0 in the second part the hyphen is display only: the field shows 1234-5678 and its value
  // is 12345678.
  bare.SetEditMask("####-####;0;_");
  TypeText(&bare, "12345678");
  EXPECT_EQ(bare.Value(), "12345678");
  EXPECT_EQ(bare.displayText(), "1234-5678");
}

// A user clicks into an empty masked field wherever the pointer happens to
// be and types the whole value: it lands from the first free place, not
// where the click fell.
TEST_F(EditTest, TypingIntoAnEmptyMaskedFieldStartsAtItsFirstFreePlace) {
  // The rows differ in where typing must begin and in what comes back. "ES##" opens with two
  // literals, so its first free place is position 2 and "76" gives ES76. ">LL-999;0;_" turns ab to
  // upper case and leaves its hyphen out of the value.
  const struct {
    const char* mask;
    const char* typed;
    const char* value;
  } cases[] = {
      {"####-####-##-##########;1;_", "12345678061234567890", "1234-5678-06-1234567890"},
      {"ES##;1;_", "76", "ES76"},
      {">LL-999;0;_", "ab123", "AB123"},
  };
  for (const auto& c : cases) {
    QWidget window;
    auto* lay = new QVBoxLayout(&window);
    // Takes the focus away between rounds, so that each click enters the masked field anew and
    // does not land in one that already has the cursor.
    auto* before = new QLineEdit(&window);
    auto* edit = new TEdit(&window);
    edit->SetEditMask(QString::fromLatin1(c.mask));
    edit->setMinimumWidth(320);
    lay->addWidget(before);
    lay->addWidget(edit);
    window.show();
    window.activateWindow();
    // Qt gives keyboard focus only within the active window; without this wait the hasFocus check
    // below could fail by timing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    const int w = edit->width();
    // From the left edge to the right one: a field 320 wide is clicked at 4, 80, 160, 240 and 314.
    for (int x : {4, w / 4, w / 2, w * 3 / 4, w - 6}) {
      SCOPED_TRACE(std::string(c.mask) + " clicked at x=" + std::to_string(x));
      // Empties what the previous round typed, since the rule under test concerns an empty field.
      edit->SetValue(QString());
      before->setFocus();
      QTest::mouseClick(edit, Qt::LeftButton, Qt::NoModifier, QPoint(x, edit->height() / 2));
      ASSERT_TRUE(edit->hasFocus());
      QTest::keyClicks(edit, QString::fromLatin1(c.typed));
      EXPECT_EQ(edit->Value(), QString::fromLatin1(c.value));
    }
    // A field that holds a value is edited where the user clicks.
    edit->SetValue(QString::fromLatin1(c.value));
    QTest::mouseClick(edit, Qt::LeftButton, Qt::NoModifier, QPoint(w - 6, edit->height() / 2));
    EXPECT_GT(edit->cursorPosition(), 0) << c.mask;
  }
}

TEST(EditMask, TranslatesToQtAndAppliesPictures) {
  struct Case {
    const char* mask;
    const char* qt;
    bool save;
    char blank;
  };
  // The two notations use the same characters differently: an optional digit is # or 9 here and 0
  // in Qt, a required digit is 0 here and 9 in Qt. A mask without its last two parts saves
  // literals and uses _ as blank. In the last row the literal N gains a backslash because a bare N
  // is a mask character in Qt, while A, a required letter or digit, becomes N.
  const Case cases[] = {
      {"####-####-##-##########;1;_", "0000-0000-00-0000000000;_", true, '_'},
      {"00/00/00;0; ", "99/99/99; ", false, ' '},
      {">LL 999", ">AA 000;_", true, '_'},
      {"ES##", "ES00;_", true, '_'},
      {"N\\9-A", "\\N\\9-N;_", true, '_'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    TEditMask m = ParseEditMask(c.mask);
    EXPECT_EQ(m.qt_mask, c.qt);
    EXPECT_EQ(m.save_literals, c.save);
    EXPECT_EQ(m.blank, QChar(c.blank));
  }
  TEditMask iban = ParseEditMask("ES##");
  // A bare value gains the literals of the picture; one that already has them comes back
  // unchanged, so ES is not doubled.
  EXPECT_EQ(ApplyPicture(iban, "12"), "ES12");
  EXPECT_EQ(ApplyPicture(iban, "ES12"), "ES12");
  // Without saved literals both the slashes and the unfilled blanks go, leaving the four digits
  // typed.
  EXPECT_EQ(MaskedValue(ParseEditMask("00/00/00;0;_"), "07/03/__"), "0703");
}

TEST_F(EditTest, CaseLengthAndKeyFilterApplyToTypedText) {
  TEdit edit;
  edit.SetCharCase(TEditCharCase::ecUpperCase);
  edit.SetMaxLength(6);
  // Only what the tax agency's records take: letters, digits and blank;
  // ñ is kept, other accented letters lose their accent.
  edit.key_filter = [](QChar c) -> QChar {
    if (c == QChar(0xE1)) return 'a';
    if (c.isLetterOrNumber() || c == ' ') return c;
    // A null character drops the key, so it takes up none of the six places.
    return QChar();
  };
  // The hyphen and the exclamation mark are dropped, á becomes a and then A, and ñ becomes Ñ. That
  // fills the six places with IBAÑEZ, and the final x finds no room.
  TypeText(&edit, "ibá-ñez!x");
  EXPECT_EQ(edit.Value(), QString::fromUtf8("IBAÑEZ"));
  // Text set by the program is upper-cased too, not just typed text.
  edit.SetValue("minúsculas");
  EXPECT_EQ(edit.text(), QString::fromUtf8("MINÚSC"));  // and cut to its length
}

}  // namespace
}  // namespace quarix

namespace quarix {
namespace {

TEST_F(EditTest, FolderAndFileEditsAskThroughTheDialogSeam) {
  std::vector<TFileDialogRequest> asked;
  // Stands in for the real dialogs: it records each request, answers the folder one with a path
  // and cancels the other. The handler in force before is kept to be put back.
  TFileDialogHandler previous =
      SetFileDialogHandler([&](const TFileDialogRequest& r) -> std::optional<QString> {
        asked.push_back(r);
        if (r.kind == TFileDialogKind::fdFolder) return QString("/datos/quintaral");
        return std::nullopt;  // the user cancels the file dialog
      });
  TFolderEdit folder;
  folder.SetDialogCaption("Seleccione la carpeta");
  folder.SetText("/datos");
  Click(folder.BrowseButton());
  EXPECT_EQ(folder.Text(), "/datos/quintaral");
  // The second argument makes this a save dialog, seen below as fdSave.
  TFileEdit file(nullptr, true);
  file.SetText("/tmp/REPARACION.LOG");
  file.SetFilter("Informes (*.log)");
  // A cancelled dialog makes Browse return false and leaves the text as it was.
  EXPECT_FALSE(file.Browse());
  EXPECT_EQ(file.Text(), "/tmp/REPARACION.LOG");
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].kind, TFileDialogKind::fdFolder);
  EXPECT_EQ(asked[0].caption, "Seleccione la carpeta");
  // The dialog starts from the text the edit held before the click, not from the folder chosen in
  // it.
  EXPECT_EQ(asked[0].initial_dir, "/datos");
  EXPECT_EQ(asked[1].kind, TFileDialogKind::fdSave);
  EXPECT_EQ(asked[1].file_name, "/tmp/REPARACION.LOG");
  EXPECT_EQ(asked[1].filter, "Informes (*.log)");
  // The handler refers to the local vector, so it must not stay installed after the test returns.
  SetFileDialogHandler(previous);
}

TEST_F(EditTest, RichEditorDialogEditsRtf) {
  script_.AnswerDialog("Notas del cliente", [](TForm& f) {
    auto* editor = FindWidgetAs<QTextEdit>(&f, "RichEdit");
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->toPlainText(), "Hola");
    // The new word has to follow Hola, so the cursor goes to the end before anything is typed.
    editor->moveCursor(QTextCursor::End);
    // With nothing selected, bold applies to the text typed next.
    Click(FindWidget(&f, "BtnNegrita"));
    TypeText(editor, " mundo");
    Click(FindWidget(&f, "BtnAceptar"));
  });
  std::optional<QByteArray> rtf = EditRichText("Notas del cliente", "{\\rtf1 Hola}");
  ASSERT_TRUE(rtf.has_value());
  QTextDocument doc;
  // The RTF is read back into a document, so the text check does not depend on how the writer lays
  // out its codes; the bold code is looked for separately.
  RtfToDocument(*rtf, doc);
  EXPECT_EQ(doc.toPlainText(), "Hola mundo");
  EXPECT_TRUE(rtf->contains("\\b")) << rtf->constData();

  // Cancelling gives no value at all, which a caller can tell from an empty text.
  script_.AnswerDialog("Notas del cliente", [](TForm& f) { Click(FindWidget(&f, "BtnCancelar")); });
  EXPECT_FALSE(EditRichText("Notas del cliente", "{\\rtf1 Hola}").has_value());
}

}  // namespace
}  // namespace quarix

namespace quarix {
namespace {

TEST_F(EditTest, PasswordAndRemoteLoginDialogsAreAnsweredByName) {
  TPasswordDialog password;
  script_.AnswerDialog("Contraseña", [](TForm& f) {
    auto* edit = FindWidgetAs<QLineEdit>(&f, "EditPassword");
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    TypeText(edit, "secreto");
    Click(FindWidget(&f, "BtnAceptar"));
  });
  EXPECT_EQ(password.ShowModal(), mrOk);
  EXPECT_EQ(password.Password(), "secreto");

  TRemoteLoginDialog login;
  // The user name set beforehand must already be in its field when the dialog opens.
  login.SetUserName("admin");
  script_.AnswerDialog("Conexión con el servidor", [](TForm& f) {
    EXPECT_EQ(FindWidgetAs<QLineEdit>(&f, "EditUsuario")->text(), "admin");
    Click(FindWidget(&f, "BtnCancelar"));
  });
  EXPECT_EQ(login.ShowModal(), mrCancel);
}

// A session that keeps the passwords it is given.
class PasswordKeeper : public db::IDBSession {
 public:
  std::vector<std::string> passwords;
  void AddPassword(const std::string& p) override { passwords.push_back(p); }
  void RemovePassword(const std::string&) override {}
  void RemoveAllPasswords() override { passwords.clear(); }
};

TEST_F(EditTest, TheApplicationInstallsTheDialogsIntoTheDataLayer) {
  // Initialize changes the format settings, so they are saved first.
  TFormatSettings saved = GetFormatSettings();
  TApplication::Initialize();
  PasswordKeeper session;
  script_.AnswerDialog("Contraseña", [](TForm& f) {
    TypeText(FindWidget(&f, "EditPassword"), "clave");
    Click(FindWidget(&f, "BtnAceptar"));
  });
  // Reaches the dialog through the data layer's hook; on acceptance the password goes to the
  // session through AddPassword.
  EXPECT_TRUE(db::PasswordDialog(session));
  EXPECT_EQ(session.passwords, std::vector<std::string>{"clave"});
  std::string user = "invitado", password;
  script_.AnswerDialog("Conexión con el servidor", [](TForm& f) {
    auto* u = FindWidgetAs<QLineEdit>(&f, "EditUsuario");
    // Replaces the whole content of the field, so no earlier name can mix with the new one.
    u->setText("admin");
    TypeText(FindWidget(&f, "EditPassword"), "1234");
    Click(FindWidget(&f, "BtnAceptar"));
  });
  EXPECT_TRUE(db::RemoteLoginDialog(user, password));
  EXPECT_EQ(user, "admin");
  EXPECT_EQ(password, "1234");
  // Undoes what Initialize set for the whole process: both dialog hooks, the null conversion and
  // the formats.
  db::SetPasswordDialog(nullptr);
  db::SetRemoteLoginDialog(nullptr);
  db::SetNullStrictConvert(true);
  SetFormatSettings(saved);
}

}  // namespace
}  // namespace quarix
