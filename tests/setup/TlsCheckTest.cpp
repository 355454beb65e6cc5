/*
 * Runs CheckCertKeyPair on real files and compares the text it returns: empty for a usable pair,
 * otherwise one exact message for the fault. The suite set-up makes all certificates, keys and
 * broken variants once in a shared temporary directory, and the tests only read them, so their
 * order does not matter. Most tests call the check directly. The last one runs it through the
 * tls_probe program in a terminal, because a passphrase prompt would show only there.
 */
#include "setup/TlsCheck.h"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "support/Process.h"
#include "support/Tmux.h"

namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;

// Certificates and keys of every kind, made once with the openssl command line.
class TlsCheckTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Comes first, since Path() and the commands below dereference p_Dir.
        p_Dir = std::make_unique<testsupport::TempDir>();
        const std::string str_Ec = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1";
        // The order matters: signing leaf.crt needs leaf.csr and the ca files, and the conversions
        // at the end read keys and certificates made before them. "{ec}" stands for the options in
        // str_Ec.
        const char* a_Commands[] = {
            "req -x509 -newkey rsa:2048 -keyout rsa.key -out rsa.crt",
            "req -x509 -newkey ed25519 -keyout ed.key -out ed.crt",
            "req -x509 {ec} -keyout ec.key -out ec.crt",
            "req -x509 {ec} -keyout ca.key -out ca.crt",
            "req {ec} -keyout leaf.key -out leaf.csr",
            "x509 -req -in leaf.csr -CA ca.crt -CAkey ca.key -CAcreateserial -out leaf.crt",
            "pkey -in ec.key -traditional -out ec_trad.key",
            "pkey -in ec.key -aes256 -passout pass:secret -out ec_enc.key",
            "pkey -in rsa.key -traditional -aes256 -passout pass:secret -out rsa_enc.key",
            "x509 -in ec.crt -outform DER -out ec.der",
        };
        for (std::string str_Command : a_Commands) {
            size_t i_At = str_Command.find("{ec}");
            if (i_At != std::string::npos) {
                str_Command.replace(i_At, 4, str_Ec);
            }
            // Only commands that begin with "req" get these options; "x509 -req" does not match at
            // position 0. Without -nodes openssl would ask for a passphrase for each new key, and
            // without -subj for the name fields.
            if (str_Command.rfind("req", 0) == 0) {
                str_Command += " -nodes -subj /CN=orvanta.test -days 2";
            }
            // The cd happens in the child shell, so the bare file names land in the directory
            // while the test's own working directory stays as it is.
            auto obj_Run = testsupport::RunProcess(
                {"/bin/sh", "-c", "cd " + p_Dir->Path() + " && openssl " + str_Command});
            ASSERT_EQ(obj_Run.i_ExitCode, 0) << str_Command << "\n" << obj_Run.str_Stderr;
        }
        // The leaf comes first because the key has to match the first certificate: chain.crt
        // passes with leaf.key and is refused with ca.key.
        WriteFile(Path("chain.crt"), ReadFile(Path("leaf.crt")) + ReadFile(Path("ca.crt")));
        WriteFile(Path("combined.pem"), ReadFile(Path("ec.crt")) + ReadFile(Path("ec.key")));
        WriteFile(Path("empty"), "");
        WriteFile(Path("garbage"), "this is no certificate\n\x01\x02\xff");
        // Base64 that decodes, but to no certificate.
        std::string str_Crt = ReadFile(Path("ec.crt"));
        std::string str_Bad = str_Crt;
        // The first newline ends the BEGIN line, so this overwrites characters 20 to 59 of the
        // first base64 line. Length, line breaks and markers stay intact, and only the decoded
        // content is wrong.
        str_Bad.replace(str_Bad.find('\n') + 20, 40, std::string(40, 'A'));
        WriteFile(Path("damaged.crt"), str_Bad);
        // The leaf in front is intact, so the fault lies in the rest of the chain and calls for a
        // different message.
        WriteFile(Path("damaged_chain.crt"), ReadFile(Path("leaf.crt")) + str_Bad);
        std::string str_Key = ReadFile(Path("ec.key"));
        str_Key.replace(str_Key.find('\n') + 10, 30, std::string(30, 'A'));
        WriteFile(Path("damaged.key"), str_Key);
        // A valid certificate padded beyond any sane size.
        WriteFile(Path("huge.crt"), str_Crt + std::string(2 * 1024 * 1024, '\n'));
        testsupport::MakeDirs(Path("dir"));
        // Opening a FIFO for reading normally blocks until a writer appears, so a check that
        // simply opened it would hang here.
        ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
    }
    static void TearDownTestSuite() { p_Dir.reset(); }

    static std::string Path(const std::string& str_Name) { return *p_Dir / str_Name; }

    // Static because gtest builds a new fixture object for each test, while the files are to be
    // made only once.
    static std::unique_ptr<testsupport::TempDir> p_Dir;
};

std::unique_ptr<testsupport::TempDir> TlsCheckTest::p_Dir;

// Besides the three key types this covers a key in the traditional format, a certificate with its
// chain, and one file that serves as both certificate and key.
TEST_F(TlsCheckTest, EveryKeyTypeWithItsCertificatePasses) {
    struct {
        const char* p_Cert;
        const char* p_Key;
    } a_Cases[] = {
        {"rsa.crt", "rsa.key"},           {"ec.crt", "ec.key"},       {"ed.crt", "ed.key"},
        {"ec.crt", "ec_trad.key"},        {"chain.crt", "leaf.key"},  {"leaf.crt", "leaf.key"},
        {"combined.pem", "combined.pem"}, {"ec.crt", "combined.pem"},
    };
    for (const auto& c : a_Cases) {
        EXPECT_EQ(CheckCertKeyPair(Path(c.p_Cert), Path(c.p_Key)), "")
            << c.p_Cert << " " << c.p_Key;
    }
}

// Where both files are wrong, as with ec.key and ec.crt swapped, the certificate's message is
// expected, so the certificate has to be judged first.
TEST_F(TlsCheckTest, EachFaultNamesTheFileAndTheReason) {
    struct {
        const char* p_Cert;
        const char* p_Key;
        const char* p_Want;  // after the directory; {c} the certificate, {k} the key
    } a_Cases[] = {
        {"missing.crt", "ec.key",
         "{c}: cannot read the certificate file: No such file or directory"},
        {"dir", "ec.key", "{c}: cannot read the certificate file: Is a directory"},
        {"fifo", "ec.key", "{c}: cannot read the certificate file: not a regular file"},
        {"huge.crt", "ec.key", "{c}: cannot read the certificate file: File too large"},
        {"empty", "ec.key", "{c}: no certificate found (the file is empty)"},
        {"garbage", "ec.key", "{c}: no certificate found"},
        {"ec.der", "ec.key", "{c}: no certificate found"},
        {"leaf.csr", "leaf.key", "{c}: no certificate found"},
        {"ec.key", "ec.crt", "{c}: no certificate found (the file holds a private key)"},
        {"damaged.crt", "ec.key", "{c}: the certificate is damaged and cannot be read"},
        {"damaged_chain.crt", "leaf.key",
         "{c}: a certificate of the chain is damaged and cannot be read"},
        {"ec.crt", "missing.key",
         "{k}: cannot read the private key file: No such file or directory"},
        {"ec.crt", "dir", "{k}: cannot read the private key file: Is a directory"},
        {"ec.crt", "fifo", "{k}: cannot read the private key file: not a regular file"},
        {"ec.crt", "huge.crt", "{k}: cannot read the private key file: File too large"},
        {"ec.crt", "empty", "{k}: no private key found (the file is empty)"},
        {"ec.crt", "garbage", "{k}: no private key found"},
        {"ec.crt", "ec.crt", "{k}: no private key found (the file holds a certificate)"},
        {"ec.crt", "damaged.key",
         "{k}: the private key is damaged or of a kind that cannot be read"},
        {"ec.crt", "ec_enc.key",
         "{k}: the private key is protected by a passphrase; the server needs it without one"},
        {"rsa.crt", "rsa_enc.key",
         "{k}: the private key is protected by a passphrase; the server needs it without one"},
        {"ec.crt", "rsa.key", "{k}: the private key does not match the certificate in {c}"},
        {"ec.crt", "leaf.key", "{k}: the private key does not match the certificate in {c}"},
        {"chain.crt", "ca.key", "{k}: the private key does not match the certificate in {c}"},
        {"ed.crt", "ec.key", "{k}: the private key does not match the certificate in {c}"},
    };
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    for (const auto& c : a_Cases) {
        std::string str_Want = c.p_Want;
        // Fills in the full paths: for ec.crt with rsa.key, "{k}: ... in {c}" becomes the path of
        // rsa.key, the text, then the path of ec.crt. The search restarts at the front after each
        // replacement and ends because the paths do not contain a tag.
        for (auto [p_Tag, p_Name] : {std::pair{"{c}", c.p_Cert}, std::pair{"{k}", c.p_Key}}) {
            for (size_t i; (i = str_Want.find(p_Tag)) != std::string::npos;) {
                str_Want.replace(i, 3, Path(p_Name));
            }
        }
        EXPECT_EQ(CheckCertKeyPair(Path(c.p_Cert), Path(c.p_Key)), str_Want);
        // Nothing of the library's error reports is left behind.
        EXPECT_EQ(ERR_peek_error(), 0u) << c.p_Cert << " " << c.p_Key;
    }
    // And the library printed nothing.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    // gtest prints failures to stdout, so a failed case in the loop shows up in this comparison
    // too.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST_F(TlsCheckTest, UnsetFileNamesAreNamedAsSuch) {
    EXPECT_EQ(CheckCertKeyPair("", Path("ec.key")), "no certificate file is set");
    EXPECT_EQ(CheckCertKeyPair(Path("ec.crt"), ""), "no private key file is set");
}

// Messages repeat the names as they were given, here without a directory.
TEST_F(TlsCheckTest, RelativeNamesAreTakenFromTheWorkingDirectory) {
    char a_Old[4096];
    ASSERT_NE(::getcwd(a_Old, sizeof a_Old), nullptr);
    ASSERT_EQ(::chdir(p_Dir->Path().c_str()), 0);
    std::string str_Good = CheckCertKeyPair("ec.crt", "ec.key");
    std::string str_Bad = CheckCertKeyPair("ec.crt", "rsa.key");
    std::string str_Sub = CheckCertKeyPair("./dir/../chain.crt", "leaf.key");
    // The working directory belongs to the whole process, so it is restored before the results are
    // compared.
    ASSERT_EQ(::chdir(a_Old), 0);
    EXPECT_EQ(str_Good, "");
    EXPECT_EQ(str_Bad, "rsa.key: the private key does not match the certificate in ec.crt");
    EXPECT_EQ(str_Sub, "");
}

TEST_F(TlsCheckTest, AnEncryptedKeyNeverPromptsInATerminal) {
    // In this terminal the library's own reading of the key asks for the passphrase ...
    testsupport::Tmux obj_Prompted;
    // Shows that a prompt would be seen in such a terminal; otherwise its absence below would
    // prove nothing. The width of 400 columns keeps long paths and messages on one line for the
    // searches.
    ASSERT_TRUE(obj_Prompted.Start("openssl pkey -noout -in " + Path("rsa_enc.key"), 400, 10));
    EXPECT_TRUE(obj_Prompted.WaitForText("pass phrase")) << obj_Prompted.Screen();
    // ... and the check refuses at once instead. The pane's shell stays, so that the screen
    // can be read after the probe ended.
    testsupport::Tmux obj_Tmux;
    ASSERT_TRUE(obj_Tmux.Start(testsupport::BuildPath("tls_probe") + " " + Path("rsa.crt") + " " +
                                   Path("rsa_enc.key") + "; echo probe-ended=$?; sleep 600",
                               400, 10));
    // The probe exits with 0 whatever the check answers, so this only shows that it ended by
    // itself. Waiting at a prompt, it would never reach the echo.
    EXPECT_TRUE(obj_Tmux.WaitForText("probe-ended=0")) << obj_Tmux.Screen();
    std::string str_Screen = obj_Tmux.Screen();
    EXPECT_NE(str_Screen.find("[" + Path("rsa_enc.key") +
                              ": the private key is protected by a passphrase; the server needs "
                              "it without one]"),
              std::string::npos)
        << str_Screen;
    // The check's own message writes "passphrase" as one word, so this search finds only the
    // library's prompt.
    EXPECT_EQ(str_Screen.find("pass phrase"), std::string::npos) << str_Screen;
}

}  // namespace
