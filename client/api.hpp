#pragma once
// The client's chief header, the one the commands include for a call to the host's file
// API and for the developer key; each is declared beside its implementation.

#include "client/api_call.hpp"
#include "client/dev_key.hpp"
