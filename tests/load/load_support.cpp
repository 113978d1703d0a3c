// The load test starts the daemon and passes half its clients through a
// proxy: the server tests' own kit, built into this program too.
#include "engine/server/server_launcher.cpp"
#include "engine/server/tcp_proxy.cpp"
