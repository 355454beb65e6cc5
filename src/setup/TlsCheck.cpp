#include "setup/TlsCheck.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>
#include <string_view>

#include "base/FileText.h"
#include "base/SharedLibrary.h"
#include "base/Thread.h"

namespace {

// The functions of the TLS library used here. It is loaded at the first check, not at start:
// only the setup's commit checks a certificate.
struct CryptoLibrary {
    decltype(&BIO_new_mem_buf) fn_BioNewMemBuf = nullptr;
    decltype(&BIO_free) fn_BioFree = nullptr;
    decltype(&X509_free) fn_X509Free = nullptr;
    decltype(&EVP_PKEY_free) fn_PkeyFree = nullptr;
    decltype(&ERR_clear_error) fn_ErrClear = nullptr;
    decltype(&ERR_peek_last_error) fn_ErrPeekLast = nullptr;
    decltype(&PEM_read_bio_X509_AUX) fn_ReadX509Aux = nullptr;
    decltype(&PEM_read_bio_X509) fn_ReadX509 = nullptr;
    decltype(&PEM_read_bio_PrivateKey) fn_ReadPrivateKey = nullptr;
    decltype(&X509_check_private_key) fn_CheckPrivateKey = nullptr;
    decltype(&OPENSSL_init_crypto) fn_InitCrypto = nullptr;
};

CryptoLibrary obj_Crypto;
SharedLibrary obj_CryptoLibrary("libcrypto.so.3",
                                {{"BIO_new_mem_buf", &obj_Crypto.fn_BioNewMemBuf},
                                 {"BIO_free", &obj_Crypto.fn_BioFree},
                                 {"X509_free", &obj_Crypto.fn_X509Free},
                                 {"EVP_PKEY_free", &obj_Crypto.fn_PkeyFree},
                                 {"ERR_clear_error", &obj_Crypto.fn_ErrClear},
                                 {"ERR_peek_last_error", &obj_Crypto.fn_ErrPeekLast},
                                 {"PEM_read_bio_X509_AUX", &obj_Crypto.fn_ReadX509Aux},
                                 {"PEM_read_bio_X509", &obj_Crypto.fn_ReadX509},
                                 {"PEM_read_bio_PrivateKey", &obj_Crypto.fn_ReadPrivateKey},
                                 {"X509_check_private_key", &obj_Crypto.fn_CheckPrivateKey},
                                 {"OPENSSL_init_crypto", &obj_Crypto.fn_InitCrypto}});

// A certificate chain or a key of a web server is a few kilobytes; a file beyond this is no
// PEM file of ours, and reading it whole would only cost memory.
constexpr size_t i_MaxPemFile = 1024 * 1024;

struct BioFree {
    void operator()(BIO* p) const { obj_Crypto.fn_BioFree(p); }
};
struct X509Free {
    void operator()(X509* p) const { obj_Crypto.fn_X509Free(p); }
};
struct PkeyFree {
    void operator()(EVP_PKEY* p) const { obj_Crypto.fn_PkeyFree(p); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;
using X509Ptr = std::unique_ptr<X509, X509Free>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;

// OpenSSL reports into its thread's error queue; nothing of it is printed, and nothing of it
// is left for the next user of the library.
class ErrorQueueGuard {
  public:
    ErrorQueueGuard() { obj_Crypto.fn_ErrClear(); }
    ~ErrorQueueGuard() { obj_Crypto.fn_ErrClear(); }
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

// What a PEM file of the pair holds, named as the operator knows it.
struct PemKind {
    const char* p_What;          // "certificate"
    std::string_view str_Label;  // the end of its PEM label: "CERTIFICATE"
};
constexpr PemKind obj_Certificate{"certificate", "CERTIFICATE"};
constexpr PemKind obj_PrivateKey{"private key", "PRIVATE KEY"};

// The file's text when it holds a PEM block of the kind, or the error that names the file
// and the reason (the other kind of the pair in its place is named as such).
bool ReadPemFile(const std::string& str_File, const PemKind& obj_Kind, const PemKind& obj_Other,
                 std::string& str_Text, std::string& str_Error) {
    if (str_File.empty()) {
        str_Error = std::string("no ") + obj_Kind.p_What + " file is set";
        return false;
    }
    const char* p_Op = "";
    std::string str_Reason;
    if (!ReadFileText(str_File, str_Text, p_Op, str_Reason, O_RDONLY, i_MaxPemFile)) {
        str_Error = str_File + ": cannot read the " + obj_Kind.p_What + " file: " + str_Reason;
        return false;
    }
    if (HasPemBlock(str_Text, obj_Kind.str_Label)) {
        return true;
    }
    str_Error = str_File + ": no " + obj_Kind.p_What + " found";
    if (str_Text.empty()) {
        str_Error += " (the file is empty)";
    } else if (HasPemBlock(str_Text, obj_Other.str_Label)) {
        str_Error += std::string(" (the file holds a ") + obj_Other.p_What + ")";
    }
    return false;
}

BioPtr MemoryBio(const std::string& str_Text) {
    return BioPtr(obj_Crypto.fn_BioNewMemBuf(str_Text.data(), static_cast<int>(str_Text.size())));
}

// The leaf certificate; the rest of the chain is read through to find damaged blocks.
X509Ptr LoadCertificateChain(const std::string& str_File, std::string& str_Error) {
    std::string str_Text;
    if (!ReadPemFile(str_File, obj_Certificate, obj_PrivateKey, str_Text, str_Error)) {
        return nullptr;
    }
    BioPtr p_Bio = MemoryBio(str_Text);
    X509Ptr p_Leaf(p_Bio ? obj_Crypto.fn_ReadX509Aux(p_Bio.get(), nullptr, nullptr, nullptr)
                         : nullptr);
    if (!p_Leaf) {
        str_Error = str_File + ": the certificate is damaged and cannot be read";
        return nullptr;
    }
    for (;;) {
        obj_Crypto.fn_ErrClear();
        X509Ptr p_Next(obj_Crypto.fn_ReadX509(p_Bio.get(), nullptr, nullptr, nullptr));
        if (p_Next) {
            continue;
        }
        unsigned long i_Err = obj_Crypto.fn_ErrPeekLast();
        if (ERR_GET_LIB(i_Err) == ERR_LIB_PEM && ERR_GET_REASON(i_Err) == PEM_R_NO_START_LINE) {
            return p_Leaf;  // the end of the file
        }
        str_Error = str_File + ": a certificate of the chain is damaged and cannot be read";
        return nullptr;
    }
}

PkeyPtr LoadPrivateKey(const std::string& str_File, std::string& str_Error) {
    std::string str_Text;
    if (!ReadPemFile(str_File, obj_PrivateKey, obj_Certificate, str_Text, str_Error)) {
        return nullptr;
    }
    BioPtr p_Bio = MemoryBio(str_Text);
    bool bl_Asked = false;
    PkeyPtr p_Key(
        p_Bio ? obj_Crypto.fn_ReadPrivateKey(p_Bio.get(), nullptr, RefusePassphrase, &bl_Asked)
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

// The TLS library loaded and set up, once. Reading two PEM files needs no configuration of the
// library (providers, engines): its file is not read, which saves the check much of its time.
bool LoadCrypto(std::string& str_Error) {
    if (!obj_CryptoLibrary.Load(str_Error)) {
        return false;
    }
    static const bool bl_Initialised =
        obj_Crypto.fn_InitCrypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr) == 1;
    (void)bl_Initialised;
    return true;
}

}  // namespace

void TlsPreload::Start() {
    if (!obj_Loading.joinable()) {
        // Joined by the destructor; with no thread to be had, the check loads it when it runs.
        obj_Loading = StartThread("TlsPreload", [] {
            std::string str_Ignored;
            LoadCrypto(str_Ignored);
        });
    }
}

TlsPreload::~TlsPreload() {
    if (obj_Loading.joinable()) {
        obj_Loading.join();
    }
}

std::string CheckCertKeyPair(const std::string& str_CertFile, const std::string& str_KeyFile) {
    std::string str_Error;
    if (!LoadCrypto(str_Error)) {
        return str_Error;
    }
    ErrorQueueGuard obj_Guard;
    X509Ptr p_Cert = LoadCertificateChain(str_CertFile, str_Error);
    if (!p_Cert) {
        return str_Error;
    }
    PkeyPtr p_Key = LoadPrivateKey(str_KeyFile, str_Error);
    if (!p_Key) {
        return str_Error;
    }
    if (obj_Crypto.fn_CheckPrivateKey(p_Cert.get(), p_Key.get()) != 1) {
        return str_KeyFile + ": the private key does not match the certificate in " + str_CertFile;
    }
    return "";
}
