#include "setup/TlsCheck.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>
#include <string_view>

#include "config/FileText.h"

namespace {

// A certificate chain or a key of a web server is a few kilobytes; a file beyond this is no
// PEM file of ours, and reading it whole would only cost memory.
constexpr size_t i_MaxPemFile = 1024 * 1024;

struct BioFree {
    void operator()(BIO* p) const { BIO_free(p); }
};
struct X509Free {
    void operator()(X509* p) const { X509_free(p); }
};
struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;
using X509Ptr = std::unique_ptr<X509, X509Free>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;

// OpenSSL reports into its thread's error queue; nothing of it is printed, and nothing of it
// is left for the next user of the library.
class ErrorQueueGuard {
  public:
    ErrorQueueGuard() { ERR_clear_error(); }
    ~ErrorQueueGuard() { ERR_clear_error(); }
    ErrorQueueGuard(const ErrorQueueGuard&) = delete;
    ErrorQueueGuard& operator=(const ErrorQueueGuard&) = delete;
};

// Answers a request for a passphrase with a refusal, so that an encrypted key can never
// prompt on the terminal; notes that one was asked for.
int RefusePassphrase(char*, int, int, void* p_Asked) {
    *static_cast<bool*>(p_Asked) = true;
    return -1;
}

// True when the text holds a PEM block "-----BEGIN <label>-----" whose label ends with
// str_Suffix ("CERTIFICATE", "PRIVATE KEY").
bool HasPemBlock(std::string_view str_Text, std::string_view str_Suffix) {
    constexpr std::string_view str_Begin = "-----BEGIN ";
    for (size_t i = str_Text.find(str_Begin); i != std::string_view::npos;
         i = str_Text.find(str_Begin, i + 1)) {
        size_t i_Label = i + str_Begin.size();
        size_t i_End = str_Text.find("-----", i_Label);
        if (i_End == std::string_view::npos) {
            return false;
        }
        std::string_view str_Label = str_Text.substr(i_Label, i_End - i_Label);
        if (str_Label.size() >= str_Suffix.size() &&
            str_Label.substr(str_Label.size() - str_Suffix.size()) == str_Suffix) {
            return true;
        }
    }
    return false;
}

// The file's text, or the error that names it and the reason.
bool ReadPemFile(const std::string& str_File, const char* p_What, std::string& str_Text,
                 std::string& str_Error) {
    if (str_File.empty()) {
        str_Error = std::string("no ") + p_What + " file is set";
        return false;
    }
    const char* p_Op = "";
    std::string str_Reason;
    if (!ReadFileText(str_File, str_Text, p_Op, str_Reason, O_RDONLY, i_MaxPemFile)) {
        str_Error = str_File + ": cannot read the " + p_What + " file: " + str_Reason;
        return false;
    }
    return true;
}

// Why a file without the wanted PEM block holds none, in the operator's words.
std::string NothingFound(const std::string& str_File, const std::string& str_Text,
                         const char* p_What, std::string_view str_OtherSuffix,
                         const char* p_Other) {
    std::string str_Error = str_File + ": no " + p_What + " found";
    if (str_Text.empty()) {
        str_Error += " (the file is empty)";
    } else if (HasPemBlock(str_Text, str_OtherSuffix)) {
        str_Error += std::string(" (the file holds a ") + p_Other + ")";
    }
    return str_Error;
}

BioPtr MemoryBio(const std::string& str_Text) {
    return BioPtr(BIO_new_mem_buf(str_Text.data(), static_cast<int>(str_Text.size())));
}

// The leaf certificate; the rest of the chain is read through to find damaged blocks.
X509Ptr LoadCertificateChain(const std::string& str_File, std::string& str_Error) {
    std::string str_Text;
    if (!ReadPemFile(str_File, "certificate", str_Text, str_Error)) {
        return nullptr;
    }
    if (!HasPemBlock(str_Text, "CERTIFICATE")) {
        str_Error = NothingFound(str_File, str_Text, "certificate", "PRIVATE KEY", "private key");
        return nullptr;
    }
    BioPtr p_Bio = MemoryBio(str_Text);
    X509Ptr p_Leaf(p_Bio ? PEM_read_bio_X509_AUX(p_Bio.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!p_Leaf) {
        str_Error = str_File + ": the certificate is damaged and cannot be read";
        return nullptr;
    }
    for (;;) {
        ERR_clear_error();
        X509Ptr p_Next(PEM_read_bio_X509(p_Bio.get(), nullptr, nullptr, nullptr));
        if (p_Next) {
            continue;
        }
        unsigned long i_Err = ERR_peek_last_error();
        if (ERR_GET_LIB(i_Err) == ERR_LIB_PEM && ERR_GET_REASON(i_Err) == PEM_R_NO_START_LINE) {
            return p_Leaf;  // the end of the file
        }
        str_Error = str_File + ": a certificate of the chain is damaged and cannot be read";
        return nullptr;
    }
}

PkeyPtr LoadPrivateKey(const std::string& str_File, std::string& str_Error) {
    std::string str_Text;
    if (!ReadPemFile(str_File, "private key", str_Text, str_Error)) {
        return nullptr;
    }
    if (!HasPemBlock(str_Text, "PRIVATE KEY")) {
        str_Error = NothingFound(str_File, str_Text, "private key", "CERTIFICATE", "certificate");
        return nullptr;
    }
    BioPtr p_Bio = MemoryBio(str_Text);
    bool bl_Asked = false;
    PkeyPtr p_Key(p_Bio ? PEM_read_bio_PrivateKey(p_Bio.get(), nullptr, RefusePassphrase, &bl_Asked)
                        : nullptr);
    if (!p_Key && bl_Asked) {
        str_Error = str_File +
                    ": the private key is protected by a passphrase; the server needs it "
                    "without one";
    } else if (!p_Key) {
        str_Error = str_File + ": the private key is damaged or of a kind that cannot be read";
    }
    return p_Key;
}

}  // namespace

std::string CheckCertKeyPair(const std::string& str_CertFile, const std::string& str_KeyFile) {
    ErrorQueueGuard obj_Guard;
    std::string str_Error;
    X509Ptr p_Cert = LoadCertificateChain(str_CertFile, str_Error);
    if (!p_Cert) {
        return str_Error;
    }
    PkeyPtr p_Key = LoadPrivateKey(str_KeyFile, str_Error);
    if (!p_Key) {
        return str_Error;
    }
    if (X509_check_private_key(p_Cert.get(), p_Key.get()) != 1) {
        return str_KeyFile + ": the private key does not match the certificate in " + str_CertFile;
    }
    return "";
}
