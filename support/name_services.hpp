#pragma once
// Every look-up in the system's name databases goes through here. On Linux only the
// sources built into the C library are asked (/etc/passwd, /etc/hosts and DNS): a static
// program must never load the modules that nsswitch.conf may name (systemd, ldap, ...), as
// loading one crashes it.

#include <optional>
#include <string>

struct addrinfo;

/// The user's home folder: HOME, else the user database (on Windows USERPROFILE, else
/// HOMEDRIVE and HOMEPATH). Nothing when none is known.
std::optional<std::string> home_folder();

/// getaddrinfo for a TCP connection to `host`, IPv4 or IPv6: 0, or the failure's code.
/// Free the result with free_host_addresses.
int look_up_host(const std::string& host, addrinfo** found);
void free_host_addresses(addrinfo* found);
/// What the failure code of look_up_host means.
std::string look_up_error(int status);
