// kestrum-chart: draws the theoretical maximum number of traded indexes as an SVG image.
#include <memory>

#include "driver.h"
#include "native_platform.h"

int main(int argc, char** argv) {
  const std::unique_ptr<kestrum::Platform> platform = kestrum::makeNativePlatform();
  return kestrum::runKestrumChart(*platform, kestrum::nativeArguments(argc, argv));
}
