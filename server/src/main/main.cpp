/*
 * Entry point: sets the heap policy first, runs the server, and turns an escaping exception into
 * stderr output and status 1.
 */
#include <exception>
#include <iostream>

#include "core/allocator_policy.h"
#include "main/server.h"

int main(int argc, char** argv) {
  ostrel::keep_large_blocks_in_heap();
  try {
    return ostrel::run_server(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "Error: " << e.what() << std::endl;
    return 1;
  }
}
