// kestrum-chart: draws the theoretical maximum number of traded indexes as an SVG image.
#include <string>
#include <vector>

#include "driver.h"
#include "platform_posix.h"

int main(int argc, char** argv) {
  kestrum::PosixPlatform platform;
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  return kestrum::runKestrumChart(platform, arguments);
}
