// fake_service PORT_FILE LOG_FILE: the tests' fake service until killed;
// its port goes to PORT_FILE, each request to LOG_FILE.
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "../fake_service.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: fake_service PORT_FILE LOG_FILE\n");
    return 2;
  }
  ostrel::testing::FakeService service(argv[2]);
  std::ofstream(argv[1]) << service.port() << "\n";
  for (;;) pause();
}
