// The remote-connection window against a real quarix-server on 127.0.0.1:
// the server is set up with quarix-admin as an administrator would, the
// window reads the server from its list and shows the table Diario of the
// server's database that bears the data root's name; a wrong address, a
// wrong password or a database the server does not have is told in Spanish.
#include "app/settings/form_remoto.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QScrollBar>
#include <QSet>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/data/tdm.h"
#include "app/schemas/table_builder.h"
#include "app/schemas/table_structures.h"
#include "app/settings/conexion_remota.h"
#include "engine/components/quarix_table.h"
#include "platform/db/field.h"
#include "platform/ui/application.h"
#include "platform/ui/db/db_grid.h"
#include "platform/ui/testing/widget_driver.h"
#include "server_launcher.h"
#include "support/raiz_generada.h"
#include "tests/support/capturas.h"

namespace quarix::app {
namespace {

namespace fs = std::filesystem;
using quarix::testing::TServerProcess;

// One order of quarix-admin as its own process; its exit code.
int Admin(std::uint16_t puerto, std::vector<std::string> orden, const std::string& salida) {
  std::vector<std::string> args = {
      QUARIX_ADMIN_PROGRAM, "--port", std::to_string(puerto), "--user", "Admin",
      "--password",         "KPsuvex"};
  args.insert(args.end(), orden.begin(), orden.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int o = ::open(salida.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (o < 0) ::_exit(126);
    ::dup2(o, 1);
    ::dup2(o, 2);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A port of 127.0.0.1 on which nothing listens.
int PuertoCerrado() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  EXPECT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  EXPECT_EQ(::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n), 0);
  ::close(s);
  return ntohs(a.sin_port);
}

// A port on 127.0.0.1 whose listener never accepts and whose queue is full:
// the system drops further SYNs there, as a host that does not answer does.
// The listener and the queued connections stay open until Cierra.
struct TPuertoMudo {
  int escucha = -1;
  std::vector<int> enCola;
  int puerto = 0;

  bool Abre() {
    escucha = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (::bind(escucha, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(escucha, 0) != 0 ||
        ::getsockname(escucha, reinterpret_cast<sockaddr*>(&a), &n) != 0)
      return false;
    puerto = ntohs(a.sin_port);
    for (int i = 0; i < 64; ++i) {
      const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      enCola.push_back(s);
      if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) continue;
      if (errno != EINPROGRESS) return false;
      pollfd fd{s, POLLOUT, 0};
      if (::poll(&fd, 1, 300) == 0) return true;  // this one got no answer: full
    }
    return false;
  }
  void Cierra() {
    for (int s : enCola) ::close(s);
    if (escucha >= 0) ::close(escucha);
  }
};

class RemotoTest : public prueba::RaizGenerada {
 protected:
  void SetUp() override {
    prueba::RaizGenerada::SetUp();
    dm = std::make_unique<TDM>();
    dm->DataModuleCreate(raiz);

    // The list of servers, as older installations kept it in General.
    CreaTablaEstructura(dm->RutaGeneral, {"Remoto",
                                          {{"Cliente", db::ftString, 50},
                                           {"IP", db::ftString, 15},
                                           {"Puerto", db::ftInteger},
                                           {"AdminPuerto", db::ftInteger},
                                           {"Usuario", db::ftString, 30},
                                           {"Password", db::ftString, 30}},
                                          {}});
    // What the server serves: a book with three entries, in a folder of the
    // server's own.
    servida = folder.File("servidor/Contabilidad");
    fs::create_directories(servida);
    const TTableStructure* diario = FindTableStructure(EmpresaTables(), "Diario");
    ASSERT_NE(diario, nullptr);
    CreaTablaEstructura(servida, *diario);
    {
      TQuarixTable t;
      t.SetDatabaseName(servida);
      t.SetTableName("Diario");
      t.Open();
      for (const char* concepto : {"ALQUILER", "LUZ", "HONORARIOS"}) {
        t.Append();
        t.FieldByName("Tipo")->SetAsString("G");
        t.FieldByName("Concepto")->SetAsString(concepto);
        t.Post();
      }
    }

    fs::create_directories(folder.File("servidor/cfg"));
    servidor = std::make_unique<TServerProcess>(folder.File("servidor/cfg"));
    ASSERT_TRUE(servidor->Start());
    const std::string salida = folder.File("admin.out");
    const std::uint16_t admin = servidor->AdminPort();
    // The server's database bears the name of the program's data root; a
    // remote database name has no leading delimiter.
    ASSERT_EQ(dm->RutaDatos.front(), '/');
    nombre = dm->RutaDatos.substr(1);
    ASSERT_EQ(Admin(admin, {"user", "add", "ana", "Secreto1"}, salida), 0);
    ASSERT_EQ(Admin(admin, {"user", "add", "lector", "Clave2"}, salida), 0);
    ASSERT_EQ(Admin(admin, {"db", "add", nombre, servida}, salida), 0);
    ASSERT_EQ(Admin(admin, {"dbuser", "add", nombre, "ana", "--rights", "all"}, salida), 0);
  }
  void TearDown() override {
    // The daemon runs under the sanitizers: a fault or a leak is a failed exit.
    if (servidor) {
      EXPECT_EQ(servidor->Stop(), 0);
    }
    dm.reset();
    prueba::RaizGenerada::TearDown();
  }

  // The window's list with one server.
  void Servidor(TFormRemoto& f, const std::string& ip, int puerto, const std::string& usuario,
                const std::string& password) {
    f.Button1Click();
    TQuarixTable& r = f.Remoto();
    ASSERT_TRUE(r.Active());
    if (r.IsEmpty())
      r.Append();
    else
      r.Edit();
    r.FieldByName("Cliente")->SetAsString("Oficina central");
    r.FieldByName("IP")->SetAsString(ip);
    r.FieldByName("Puerto")->SetAsInteger(puerto);
    r.FieldByName("AdminPuerto")->SetAsInteger(servidor->AdminPort());
    r.FieldByName("Usuario")->SetAsString(usuario);
    r.FieldByName("Password")->SetAsString(password);
    r.Post();
  }

  std::string servida;
  std::string nombre;
  std::unique_ptr<TServerProcess> servidor;
  std::unique_ptr<TDM> dm;
};

TEST_F(RemotoTest, ConnectsAndShowsTheBookOfTheServersDatabaseNamedAsTheDataRoot) {
  TFormRemoto f;
  EXPECT_EQ(f.Caption(), "Conexión a equipos remotos");
  Servidor(f, "127.0.0.1", servidor->MainPort(), "ana", "Secreto1");
  f.ConectarClick();
  TQuarixTable& diario = f.Conexion().Diario();
  ASSERT_TRUE(diario.Active());
  EXPECT_EQ(f.Conexion().Base().RemoteDatabase(), nombre);
  EXPECT_EQ(diario.RecordCount(), 3);
  std::vector<std::string> conceptos;
  for (diario.First(); !diario.Eof(); diario.Next())
    conceptos.push_back(diario.FieldByName("Concepto")->AsString());
  EXPECT_EQ(conceptos, (std::vector<std::string>{"ALQUILER", "LUZ", "HONORARIOS"}));
  EXPECT_EQ(f.GridRemota()->model()->rowCount(), 3);
  f.show();
  EXPECT_TRUE(GrabToPng(&f, prueba::RutaCaptura(QStringLiteral("form_remoto.png"))));

  // Connecting again starts from nothing and reaches the same rows.
  f.ConectarClick();
  EXPECT_EQ(f.Conexion().Diario().RecordCount(), 3);
}

TEST_F(RemotoTest, WhatStopsTheConnectionIsToldInSpanishAndLeavesItClosed) {
  const int cerrado = PuertoCerrado();
  const std::uint16_t principal = servidor->MainPort();
  const struct {
    const char* ip;
    int puerto;
    const char* usuario;
    const char* password;
    std::string mensaje;
  } casos[] = {
      {"127.0.0.1", cerrado, "ana", "Secreto1",
       "No se ha podido conectar con el servidor 127.0.0.1, puerto " + std::to_string(cerrado) +
           ". Compruebe la dirección y el puerto, y que el servidor esté en marcha."},
      {"300.1.2.3", principal, "ana", "Secreto1",
       "No se ha podido conectar con el servidor 300.1.2.3, puerto " + std::to_string(principal) +
           ". Compruebe la dirección y el puerto, y que el servidor esté en marcha."},
      {"127.0.0.1", principal, "ana", "Otra",
       "El servidor 127.0.0.1, puerto " + std::to_string(principal) +
           " no acepta el usuario \"ana\" con la contraseña indicada."},
      {"127.0.0.1", principal, "lector", "Clave2",
       "El servidor 127.0.0.1, puerto " + std::to_string(principal) +
           " no tiene ninguna base de datos llamada \"" + nombre +
           "\" a la que pueda acceder el usuario \"lector\"."},
      {"127.0.0.1", 0, "ana", "Secreto1",
       "El servidor de la lista no tiene una dirección y un puerto válidos."},
  };
  TFormRemoto f;
  // Without the list open there is no server to connect to.
  script.AnswerMessage("Atención:",
                       "No hay ningún servidor seleccionado. Abra la lista de servidores "
                       "(\"Button1\") y elija en ella el servidor al que desea conectar.",
                       mrOk);
  f.ConectarClick();
  for (const auto& c : casos) {
    SCOPED_TRACE(std::string(c.ip) + ":" + std::to_string(c.puerto) + " " + c.usuario);
    Servidor(f, c.ip, c.puerto, c.usuario, c.password);
    script.AnswerMessage("Atención:", QString::fromStdString(c.mensaje), mrOk);
    f.ConectarClick();
    EXPECT_TRUE(script.Pending().isEmpty()) << script.Pending().join("; ").toStdString();
    EXPECT_FALSE(f.Conexion().Diario().Active());
    EXPECT_FALSE(f.Conexion().Sesion().Active());
  }
  // A working server afterwards still connects.
  Servidor(f, "127.0.0.1", principal, "ana", "Secreto1");
  f.ConectarClick();
  EXPECT_TRUE(f.Conexion().Diario().Active());
}

// A server that never answers is given up after a few seconds with the
// message of a wrong address, not after the system's minutes-long wait.
TEST_F(RemotoTest, AServerThatNeverAnswersIsGivenUpWithinSeconds) {
  TPuertoMudo mudo;
  ASSERT_TRUE(mudo.Abre()) << "the listener's queue never filled";
  TFormRemoto f;
  Servidor(f, "127.0.0.1", mudo.puerto, "ana", "Secreto1");
  script.AnswerMessage("Atención:",
                       QString::fromStdString("No se ha podido conectar con el servidor "
                                              "127.0.0.1, puerto " +
                                              std::to_string(mudo.puerto) +
                                              ". Compruebe la dirección y el puerto, y que el "
                                              "servidor esté en marcha."),
                       mrOk);
  const auto antes = std::chrono::steady_clock::now();
  f.ConectarClick();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - antes)
                      .count();
  mudo.Cierra();
  EXPECT_TRUE(script.Pending().isEmpty()) << script.Pending().join("; ").toStdString();
  EXPECT_FALSE(f.Conexion().Sesion().Active());
  EXPECT_LT(ms, 15000);
}

TEST_F(RemotoTest, ADatabaseTheServerDoesNotHaveIsNamed) {
  ASSERT_EQ(Admin(servidor->AdminPort(), {"db", "delete", nombre}, folder.File("a.out")), 0);
  TFormRemoto f;
  Servidor(f, "127.0.0.1", servidor->MainPort(), "ana", "Secreto1");
  script.AnswerMessage("Atención:",
                       QString::fromStdString(
                           "El servidor 127.0.0.1, puerto " + std::to_string(servidor->MainPort()) +
                           " no tiene ninguna base de datos llamada \"" + nombre +
                           "\" a la que pueda acceder el usuario \"ana\"."),
                       mrOk);
  f.ConectarClick();
  EXPECT_FALSE(f.Conexion().Diario().Active());
}

// The picture of the window connected to the server, for a person to look
// at. Under the screenshot script (Xvfb with a window manager) it is the
// window as the screen shows it, frame and title included; offscreen, the
// window alone.
class CapturasTest : public RemotoTest {};

TEST_F(CapturasTest, TheRemoteConnectionWithTheServersBook) {
  TApplication::ApplyFixedFormats();
  TFormRemoto f;
  Servidor(f, "127.0.0.1", servidor->MainPort(), "ana", "Secreto1");
  f.ConectarClick();
  ASSERT_EQ(f.GridRemota()->model()->rowCount(), 3);
  ASSERT_EQ(f.GridServidores()->model()->rowCount(), 1);
  f.show();
  const bool pantalla = QGuiApplication::platformName() == QLatin1String("xcb");
  ProcessEventsFor(pantalla ? 700 : 30);
  // The whole row of a server shows without scrolling.
  EXPECT_FALSE(f.GridServidores()->horizontalScrollBar()->isVisible());
  const QRect marco = f.frameGeometry();
  const QPixmap p = pantalla ? QGuiApplication::primaryScreen()->grabWindow(
                                   0, marco.x(), marco.y(), marco.width(), marco.height())
                             : f.grab();
  ASSERT_FALSE(p.isNull());
  EXPECT_TRUE(p.save(prueba::RutaCaptura(QStringLiteral("quintaral_11_conexion_remota.png"))));
  // Both grids drew their rows: more than a blank window's few colours.
  const QImage img = p.toImage();
  QSet<QRgb> colores;
  for (int y = 0; y < img.height(); y += 5)
    for (int x = 0; x < img.width(); x += 5) colores.insert(img.pixel(x, y));
  EXPECT_GT(colores.size(), 10);
}

// The data module's own databases name their server database the same way.
TEST_F(RemotoTest, TheDataModuleNamesTheRemoteDatabaseAfterItsFolder) {
  TQuarixDatabase& g = dm->DBGeneral;
  ASSERT_TRUE(g.Connected());
  EXPECT_EQ("/" + g.RemoteDatabase(), g.Directory());
}

}  // namespace
}  // namespace quarix::app
