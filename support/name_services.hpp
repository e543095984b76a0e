#pragma once

/// Limits the user database and host name look-ups to the sources built into the C
/// library: /etc/passwd, /etc/hosts and DNS. A static program must never load the
/// modules that nsswitch.conf may name (systemd, ldap, ...): loading one crashes it.
void use_builtin_name_services();
