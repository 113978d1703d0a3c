/*
 * Checks how TMdiParentForm opens, finds, activates and closes its child forms, followed by the
 * form class registry and the application's fixed formats. OpenMdiChild takes a name and a
 * creation function; an open child of that name is reused, otherwise the function runs under an
 * update lock and a wait cursor. Children made by NewChild free themselves on closing, so tests
 * watch them through QPointer, which reads null after deletion. The main form is registered with
 * TApplication in SetUp and has to be unregistered before the base fixture is torn down.
 */
#include "platform/ui/mdi.h"

#include <QApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>

#include "platform/db/format_settings.h"
#include "platform/ui/application.h"
#include "platform/ui/form_registry.h"
#include "ui_test_fixture.h"

namespace quarix {
namespace {

class MdiTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    main_ = new TMdiParentForm("TFormPrincipal", "FormPrincipal");
    main_->resize(800, 600);
    main_->show();
    TApplication::SetMainForm(main_);
  }
  void TearDown() override {
    TApplication::SetMainForm(nullptr);
    UiTest::TearDown();
  }

  // Callers pass the same name here as to OpenMdiChild, because later lookups go by that name.
  // Freeing on close is what makes the null checks on guarded pointers possible.
  static TForm* NewChild(QWidget* parent, const QString& name) {
    auto* form = new TForm("TFormPrueba", name, parent);
    form->SetCaption("Prueba " + name);
    form->SetFreeOnClose(true);
    return form;
  }

  TMdiParentForm* main_ = nullptr;
};

TEST_F(MdiTest, SecondRequestBringsTheOpenChildForwardMaximised) {
  int created = 0;
  // Counts its runs: a second request for an open form must not call it again, so the count stays
  // at 1.
  auto create = [&](QWidget* parent) {
    ++created;
    return NewChild(parent, "FormPrueba");
  };
  TForm* first = main_->OpenMdiChild("FormPrueba", create);
  TForm* other =
      main_->OpenMdiChild("FormOtra", [](QWidget* p) { return NewChild(p, "FormOtra"); });
  EXPECT_EQ(main_->ActiveMdiChild(), other);
  TForm* again = main_->OpenMdiChild("FormPrueba", create);
  EXPECT_EQ(again, first);
  EXPECT_EQ(created, 1);
  EXPECT_EQ(main_->MdiChildren().size(), 2);
  EXPECT_EQ(main_->ActiveMdiChild(), first);
  EXPECT_TRUE(first->SubWindow()->isMaximized());
  // Lock and hourglass are released on the reuse path too, not just after a creation.
  EXPECT_FALSE(main_->UpdatesLocked());
  EXPECT_EQ(THourglass::Depth(), 0);
  // The name is matched exactly, case included.
  EXPECT_EQ(main_->FindMdiChild("formprueba"), nullptr);
  EXPECT_EQ(main_->FindMdiChild("FormPrueba"), first);
}

TEST_F(MdiTest, ClosingAllChildrenFreesThemAndGuardedReferencesReadNull) {
  // The function runs when Get() finds no live form; Peek() reports the current one without making
  // any.
  TKeptForm<TForm> kept([this] {
    return main_->OpenMdiChild("FormSiglas", [](QWidget* p) { return NewChild(p, "FormSiglas"); });
  });
  QPointer<TForm> siglas = kept.Get();
  QPointer<TForm> iae =
      main_->OpenMdiChild("FormIAE", [](QWidget* p) { return NewChild(p, "FormIAE"); });
  ASSERT_TRUE(siglas && iae);
  EXPECT_TRUE(main_->CloseMdiChildren());
  // Deferred deletes are not flushed here by hand: the children must be gone by the time
  // CloseMdiChildren returns.
  EXPECT_TRUE(siglas.isNull());
  EXPECT_TRUE(iae.isNull());
  EXPECT_EQ(kept.Peek(), nullptr);
  EXPECT_TRUE(main_->MdiChildren().isEmpty());
  EXPECT_TRUE(main_->MdiArea()->subWindowList().isEmpty());
  // Asked again, it is made anew.
  TForm* again = kept.Get();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(main_->FindMdiChild("FormSiglas"), again);
}

TEST_F(MdiTest, ChildThatRefusesToCloseStaysAndTheAnswerIsFalse) {
  TForm* keep =
      main_->OpenMdiChild("FormDiario", [](QWidget* p) { return NewChild(p, "FormDiario"); });
  // Returning false vetoes the close.
  keep->on_close_query = [] { return false; };
  QPointer<TForm> goes =
      main_->OpenMdiChild("FormMayor", [](QWidget* p) { return NewChild(p, "FormMayor"); });
  EXPECT_FALSE(main_->CloseMdiChildren());
  // One refusal does not save the others: FormMayor is freed although FormDiario stays.
  EXPECT_TRUE(goes.isNull());
  EXPECT_EQ(main_->MdiChildren(), QList<TForm*>{keep});
}

TEST_F(MdiTest, FailingCreationReleasesTheUpdateLockAndTheCursor) {
  // The return type is spelled out because the body only throws and none could be deduced as
  // TForm*. The checks inside run while creation is under way, which is the one moment when lock
  // and cursor can be seen in place.
  EXPECT_THROW(main_->OpenMdiChild("FormRota",
                                   [this](QWidget*) -> TForm* {
                                     EXPECT_TRUE(main_->UpdatesLocked());
                                     EXPECT_EQ(QApplication::overrideCursor()->shape(),
                                               Qt::WaitCursor);
                                     throw std::runtime_error("falla al crear");
                                   }),
               std::runtime_error);
  EXPECT_FALSE(main_->UpdatesLocked());
  EXPECT_TRUE(main_->updatesEnabled());
  // A null override cursor means the hourglass was popped although the exception skipped the
  // normal return.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(main_->FindMdiChild("FormRota"), nullptr);
}

TEST_F(MdiTest, ClosingAFreeOnCloseChildLetsTheNextRequestCreateIt) {
  TForm* first =
      main_->OpenMdiChild("FormPrueba", [](QWidget* p) { return NewChild(p, "FormPrueba"); });
  QPointer<TForm> guard = first;
  // Close() reports success at once, but deletion waits for the event loop. A request made in
  // between must not be handed the dying form, hence the lookup before the flush.
  EXPECT_TRUE(first->Close());
  // Already out of the children before the event loop frees it.
  EXPECT_EQ(main_->FindMdiChild("FormPrueba"), nullptr);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(guard.isNull());
  EXPECT_TRUE(main_->MdiArea()->subWindowList().isEmpty());
}

TEST(FormRegistry, CreatesRegisteredClassesByName) {
  RegisterFormClass("TFormRegistrada", [](QWidget* parent) {
    return new TForm("TFormRegistrada", "FormRegistrada", parent);
  });
  EXPECT_TRUE(FormClassRegistered("TFormRegistrada"));
  EXPECT_FALSE(FormClassRegistered("TFormNoExiste"));
  // An unknown class name gives null, not an exception, so callers have to test the result.
  EXPECT_EQ(CreateForm("TFormNoExiste"), nullptr);
  // No parent is passed, so the caller owns the form and must delete it.
  std::unique_ptr<TForm> form(CreateForm("TFormRegistrada"));
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->ClassName(), "TFormRegistrada");
  EXPECT_EQ(form->objectName(), "FormRegistrada");
}

}  // namespace
}  // namespace quarix

namespace quarix {
namespace {

TEST(Application, FixedFormatsAndSpanishTextsWhateverTheLocale) {
  // Initialize changes format settings shared by the whole process, so the old ones are kept and
  // put back at the end for later tests.
  TFormatSettings before = GetFormatSettings();
  TApplication::Initialize();
  TFormatSettings s = GetFormatSettings();
  EXPECT_EQ(s.decimal_separator, ',');
  EXPECT_EQ(s.short_date_format, "dd/mm/yy");
  EXPECT_EQ(QLocale().language(), QLocale::Spanish);
  // Qt's own texts follow when its translations are installed.
  if (QFileInfo::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + "/qtbase_es.qm")) {
    EXPECT_EQ(QCoreApplication::translate("QLineEdit", "&Copy"), "&Copiar");
  }
  SetFormatSettings(before);
}

}  // namespace
}  // namespace quarix
