#include <windows.h>
// After windows.h, which it needs.
#include <openssl/err.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "client/certificate_folders.hpp"
#include "support/utf16.hpp"

// OpenSSL's own look-up in hashed folders checks each name with the C library's narrow stat,
// which takes it in the ANSI code page: a folder with other letters in its name is never
// found. This look-up follows the same rules but checks names through the wide API; the files
// are read by OpenSSL, which opens UTF-8 names through the wide API too.

namespace {

using Folders = std::vector<std::string>;

bool exists(const std::string& path) {
  std::u16string wide = utf16_from_utf8(path);
  return GetFileAttributesW(reinterpret_cast<const wchar_t*>(wide.c_str())) !=
         INVALID_FILE_ATTRIBUTES;
}

/// Adds "<hash>.0", "<hash>.1", ... of `folder` to the store, up to the first that is
/// missing or cannot be read.
void load_hashed_files(X509_LOOKUP* lookup, const std::string& folder, unsigned long hash) {
  for (int suffix = 0;; ++suffix) {
    char name[32];
    // A backslash, which a folder given as "\\?\..." needs.
    std::snprintf(name, sizeof name, "\\%08lx.%d", hash, suffix);
    std::string path = folder + name;
    if (!exists(path) || X509_load_cert_file(lookup, path.c_str(), X509_FILETYPE_PEM) == 0) return;
  }
}

int find_by_subject(X509_LOOKUP* lookup, X509_LOOKUP_TYPE type, const X509_NAME* subject,
                    X509_OBJECT* found) {
  int hashed = 0;
  unsigned long hash = X509_NAME_hash_ex(subject, nullptr, nullptr, &hashed);
  if (type != X509_LU_X509 || !hashed) return 0;
  X509_STORE* store = X509_LOOKUP_get_store(lookup);
  for (const std::string& folder : *static_cast<Folders*>(X509_LOOKUP_get_method_data(lookup))) {
    load_hashed_files(lookup, folder, hash);
    X509_STORE_lock(store);
    X509_OBJECT* stored =
        X509_OBJECT_retrieve_by_subject(X509_STORE_get0_objects(store), X509_LU_X509, subject);
    X509_STORE_unlock(store);
    if (stored == nullptr) continue;
    // Lent, as OpenSSL's own look-ups lend it: the store keeps it, the caller takes a
    // reference of its own.
    X509* certificate = X509_OBJECT_get0_X509(stored);
    X509_OBJECT_set1_X509(found, certificate);
    X509_free(certificate);
    ERR_clear_error();  // what a file that could not be read left behind
    return 1;
  }
  return 0;
}

void forget_folders(X509_LOOKUP* lookup) {
  delete static_cast<Folders*>(X509_LOOKUP_get_method_data(lookup));
}

X509_LOOKUP_METHOD* hashed_folder_lookup() {
  static X509_LOOKUP_METHOD* method = [] {
    X509_LOOKUP_METHOD* made = X509_LOOKUP_meth_new("hashed folders by wide names");
    X509_LOOKUP_meth_set_get_by_subject(made, find_by_subject);
    X509_LOOKUP_meth_set_free(made, forget_folders);
    return made;
  }();
  return method;
}

}  // namespace

void trust_certificate_folders(SSL_CTX* context, const std::string& list) {
  X509_LOOKUP* lookup =
      X509_STORE_add_lookup(SSL_CTX_get_cert_store(context), hashed_folder_lookup());
  if (lookup == nullptr) return;
  auto* folders = static_cast<Folders*>(X509_LOOKUP_get_method_data(lookup));
  if (folders == nullptr) {
    folders = new Folders;
    X509_LOOKUP_set_method_data(lookup, folders);
  }
  // Separated as OpenSSL separates them on Windows, where ":" belongs to a drive.
  for (std::size_t start = 0; start <= list.size();) {
    std::size_t end = std::min(list.find(';', start), list.size());
    if (end > start) folders->push_back(list.substr(start, end - start));
    start = end + 1;
  }
}
