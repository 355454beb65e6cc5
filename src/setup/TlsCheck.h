#pragma once
// The HTTPS certificate and key check of the setup commit.

#include <string>
#include <thread>

// Loads the certificate chain and the private key from PEM files (relative names from the
// working directory) and checks that the key belongs to the certificate. Nothing is kept and
// nothing ever prompts. Empty on success, otherwise a text that names the file and the reason.
std::string CheckCertKeyPair(const std::string& str_CertFile, const std::string& str_KeyFile);

// Loads the TLS library in the background, for a check that follows: -check loads it while
// start-up waits for the root check. The load is joined when the object goes, and a check that
// comes first waits for it.
class TlsPreload {
  public:
    TlsPreload() = default;
    ~TlsPreload();
    TlsPreload(const TlsPreload&) = delete;
    TlsPreload& operator=(const TlsPreload&) = delete;
    void Start();

  private:
    std::thread obj_Loading;
};
