// Feeds arbitrary bodies to the loader of the server's configuration file,
// and arbitrary whole files to the configuration's load. A body that loads
// must write back to a body that loads equal.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "engine/server/configuration.h"
#include "engine/server/configuration_data.h"

namespace {

using namespace quarix::server;

const std::int64_t kVersions[] = {40000, 40400, 40500, 40900, 42200, 42300, 42600, 50000};
std::string gFile;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string folder = std::filesystem::temp_directory_path() / "quarix-config-fuzz";
  std::filesystem::create_directories(folder);
  gFile = folder + "/fuzz.scf";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  if (data[0] & 0x80) {
    std::ofstream(gFile, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    TConfiguration configuration;
    configuration.SetFileName(gFile);
    configuration.Load();
    return 0;
  }
  const std::int64_t version = kVersions[data[0] % 8];
  TConfigData read;
  if (!ReadConfigBody(data + 1, size - 1, version, read)) return 0;
  std::vector<std::uint8_t> written = WriteConfigBody(read);
  TConfigData again;
  if (!ReadConfigBody(written.data(), written.size(), 42600, again)) __builtin_trap();
  if (!(again == read)) {
    // A float field that is not a number never compares equal to itself.
    bool nan = false;
    for (const auto& [name, e] : read.Events) {
      const auto& s = e.Schedule;
      for (double d : {s.StartDate, s.EndDate, s.StartTime, s.EndTime, e.LastRun})
        if (d != d) nan = true;
    }
    if (!nan) __builtin_trap();
  }
  return 0;
}
