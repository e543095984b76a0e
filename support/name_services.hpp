#pragma once
// The system's name databases, as the tool may ask them. On Linux only the sources built
// into the C library are asked (/etc/passwd, /etc/hosts and DNS): a static program must
// never load the modules that nsswitch.conf may name (systemd, ldap, ...), as loading one
// crashes it.

#include <optional>
#include <string>

/// The user's home folder: HOME, else the user database (on Windows USERPROFILE, else
/// HOMEDRIVE and HOMEPATH). Nothing when none is known.
std::optional<std::string> home_folder();

/// Readies host name look-ups (getaddrinfo); call it before each.
void prepare_host_look_up();
