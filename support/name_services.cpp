#include "support/name_services.hpp"

#include <nss.h>

void use_builtin_name_services() {
  // Set per database, these replace what nsswitch.conf says, which is then not read.
  ::__nss_configure_lookup("passwd", "files");
  ::__nss_configure_lookup("hosts", "files dns");
}
