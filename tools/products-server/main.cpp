// products-server: the development products server on 127.0.0.1 (see server.h).
//
//   products-server [--port N] [--fixtures DIR] [--delay-ms N] [--port-file FILE]
//
// Prints "products-server: listening on http://127.0.0.1:PORT/ ..." once it answers, then one line
// per request; stops on SIGINT or SIGTERM.
#include <signal.h>

#include <CLI/CLI.hpp>
#include <fstream>
#include <iostream>

#include "tools/products-server/server.h"

int main(int argc, char** argv) {
  CLI::App cli{"Development products server: answers the game's server requests from a fixture folder"};
  products_server::ServerOptions options;
  options.fixtures = PRODUCTS_SERVER_FIXTURES;
  int delayMs = 0;
  std::string portFile;
  cli.add_option("--port", options.port, "port on 127.0.0.1 (default: a free one, printed)")->check(CLI::Range(0, 65535));
  cli.add_option("--fixtures", options.fixtures, "fixture folder, one file per endpoint")->capture_default_str();
  cli.add_option("--delay-ms", delayMs, "hold every answer this many milliseconds")->check(CLI::Range(0, 600000));
  cli.add_option("--port-file", portFile, "write the port to this file once listening");
  CLI11_PARSE(cli, argc, argv);
  options.delay = std::chrono::milliseconds(delayMs);

  // The signals are taken by sigwait below, so the server's thread must not receive them.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  products_server::ProductsServer server(options);
  std::string why;
  if (!server.Start(&why)) {
    std::cerr << "products-server: " << why << "\n";
    return 1;
  }
  if (!portFile.empty()) {
    std::ofstream out(portFile, std::ios::trunc);
    out << server.port() << "\n";
    if (!out) {
      std::cerr << "products-server: cannot write " << portFile << "\n";
      return 1;
    }
  }
  std::cout << "products-server: listening on " << server.baseUrl() << " (fixtures " << options.fixtures.string()
            << ")" << std::endl;
  int signal = 0;
  sigwait(&stop, &signal);
  server.Stop();
  std::cout << "products-server: stopped" << std::endl;
  return 0;
}
