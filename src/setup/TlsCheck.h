#pragma once
// The HTTPS certificate and key check of the setup commit.

#include <string>

// Loads the certificate chain and the private key from PEM files (relative names from the
// working directory) and checks that the key belongs to the certificate. Nothing is kept and
// nothing ever prompts. Empty on success, otherwise a text that names the file and the reason.
std::string CheckCertKeyPair(const std::string& str_CertFile, const std::string& str_KeyFile);
