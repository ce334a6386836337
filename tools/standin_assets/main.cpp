// standin_assets <folder>: writes the stand-in asset folder used by tests and for looking at the client.
#include "standin.hpp"

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <asset folder to write>\n", argv[0]);
    return 2;
  }
  const auto written = standin::write_standin_assets(argv[1]);
  if (!written) {
    std::fprintf(stderr, "standin_assets: %s\n", written.error().message.c_str());
    return 1;
  }
  std::printf("standin_assets: %zu files in %s\n", written->size(), argv[1]);
  return 0;
}
