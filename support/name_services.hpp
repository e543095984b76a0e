#pragma once
// Every look-up in the system's name databases goes through here, and only to the
// sources built into the C library: /etc/passwd, /etc/hosts and DNS. A static program
// must never load the modules that nsswitch.conf may name (systemd, ldap, ...): loading
// one crashes it.

#include <netdb.h>

#include <optional>
#include <string>

/// The home directory of the user running the tool, from /etc/passwd.
std::optional<std::string> home_from_user_database();

/// getaddrinfo for a TCP connection to `host`, IPv4 or IPv6; free the result with freeaddrinfo.
int look_up_host(const std::string& host, addrinfo** found);
