// kestrum: calculates the theoretical maximum number of traded indexes.
#include <memory>

#include "driver.h"
#include "native_platform.h"

int main(int argc, char** argv) {
  const std::unique_ptr<kestrum::Platform> platform = kestrum::makeNativePlatform();
  return kestrum::runKestrum(*platform, kestrum::nativeArguments(argc, argv));
}
