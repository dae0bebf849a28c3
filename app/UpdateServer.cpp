/*
 * Picks the update server base, environment first, and strips trailing slashes.
 */
#include "app/UpdateServer.h"

#include <cstdlib>

namespace kdt::app {

std::string UpdateServer() {
  const char* fromEnvironment = std::getenv("KDT_UPDATE_SERVER");
  // An empty variable counts as unset.
  std::string server = fromEnvironment != nullptr && *fromEnvironment != '\0'
                           ? fromEnvironment
                           : KDT_UPDATE_SERVER_DEFAULT;
  while (!server.empty() && server.back() == '/') server.pop_back();
  return server;
}

}  // namespace kdt::app
