#include <sys/stat.h>

#include "app/client_app.h"

int main(int argc, char** argv) {
  // What the client and its engines write names the uid, the only credential the server asks
  // for: the user's alone, whatever the session's umask.
  ::umask(077);
  app::RunClient(argc, argv);
}
