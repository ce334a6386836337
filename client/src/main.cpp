// The game client's entry point; the program reads no command-line arguments.
#include "client_app.hpp"

int main() {
  return velkrin::client::run_client();
}
