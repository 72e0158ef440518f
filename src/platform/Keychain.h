#pragma once

// Secrets (tokens, API keys, client secrets) by service and account, in place of the other
// platform's keychain of generic passwords.
//
//   Keychain& kc = Keychain::shared();
//   kc.write("com.korvanel.app", "claude_api_key", key);       // false: not stored (see error)
//   const Keychain::Result r = kc.readResult("com.korvanel.app", "claude_api_key");  // r.secret with ok
//
// The system backend is the desktop's Secret Service through QtKeychain, never a plain-text
// fallback: without a keyring the calls fail and say so. Tests choose the in-memory backend
// explicitly with setBackendForTesting(Keychain::makeInMemoryBackendForTesting()); it is never picked silently.
// Every call is thread-safe and blocks until the backend answers (the system backend runs its
// jobs on one thread of its own, so the caller's event loop is never re-entered). Secrets are
// never logged.

#include <QString>

#include <memory>
#include <mutex>
#include <optional>

class Keychain {
public:
    enum class Status { ok, notFound, failed };

    struct Result {
        Status status = Status::failed;
        std::optional<QString> secret;  // with ok only
        QString error;                  // why it failed (never the secret)
    };

    class Backend {
    public:
        virtual ~Backend() = default;
        virtual Result read(const QString& service, const QString& account) = 0;
        virtual Result write(const QString& service, const QString& account, const QString& secret) = 0;
        // ok also when nothing was stored.
        virtual Result remove(const QString& service, const QString& account) = 0;
    };

    static Keychain& shared();

    // Why the system keychain refused, in Korean, with what to do (the library's own words go to
    // the log only). A service that runs but has no default keyring, or a locked one, is told apart
    // from one that is not there.
    enum class Failure { noService, accessDenied, noAnswer, noKeyring, locked, other };
    static QString failureText(Failure failure, int code = 0);

    // The Secret Service through QtKeychain (the default of shared()).
    static std::unique_ptr<Backend> makeSystemBackend();
    // Secrets kept in this process only (tests).
    static std::unique_ptr<Backend> makeInMemoryBackendForTesting();

    explicit Keychain(std::unique_ptr<Backend> backend);
    void setBackendForTesting(std::unique_ptr<Backend> backend);

    // The secret, or not found, or the backend's failure and why.
    Result readResult(const QString& service, const QString& account);
    bool write(const QString& service, const QString& account, const QString& secret, QString* error = nullptr);
    bool remove(const QString& service, const QString& account, QString* error = nullptr);

private:
    std::shared_ptr<Backend> backend() const;

    mutable std::mutex mutex_;
    std::shared_ptr<Backend> backend_;
};
