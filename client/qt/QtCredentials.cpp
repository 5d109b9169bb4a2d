/*
 * Reads and writes secrets as asynchronous keychain jobs, both started through runJob(). The job's
 * end and a timer share one OneShot, and whichever comes first answers the caller.
 */
#include "qt/QtCredentials.h"

#include <qt6keychain/keychain.h>

#include <QTimer>

#include <memory>

namespace quillo {

namespace {

// Calls the callback once: with the job's outcome, or with `failure` when the job is late.
template <typename Result> class OneShot {
public:
    explicit OneShot(std::function<void(Result)> done)
        : m_done(std::move(done))
    {
    }
    void operator()(Result result)
    {
        if (!m_done)
            return;
        // Moved out and cleared before the call, so that a second outcome, even one arriving
        // during the callback, finds nothing to call.
        auto done = std::move(m_done);
        m_done = nullptr;
        done(std::move(result));
    }

private:
    std::function<void(Result)> m_done;
};

template <typename Result>
void runJob(QKeychain::Job* job, std::function<void(Result)> done, Result failure, std::function<Result(QKeychain::Job*)> outcome)
{
    auto once = std::make_shared<OneShot<Result>>(std::move(done));
    // The job deletes itself when finished. The timer only answers the caller and does not stop
    // the job, so a write reported as failed may still be stored later.
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    QObject::connect(job, &QKeychain::Job::finished, job, [once, outcome](QKeychain::Job* finished) {
        (*once)(finished->error() == QKeychain::NoError ? outcome(finished) : Result {});
    });
    QTimer::singleShot(QtCredentials::kGiveUpMs, [once, failure] { (*once)(failure); });
    job->start();
}

} // namespace

void QtCredentials::read(
    const std::string& service, const std::string& account, std::function<void(std::optional<std::string>)> done)
{
    auto* job = new QKeychain::ReadPasswordJob(QString::fromStdString(service));
    job->setKey(QString::fromStdString(account));
    runJob<std::optional<std::string>>(job, std::move(done), std::nullopt, [](QKeychain::Job* finished) {
        auto* reader = static_cast<QKeychain::ReadPasswordJob*>(finished);
        return std::optional<std::string>(reader->textData().toStdString());
    });
}

void QtCredentials::write(
    const std::string& service, const std::string& account, const std::string& secret, std::function<void(bool)> done)
{
    auto* job = new QKeychain::WritePasswordJob(QString::fromStdString(service));
    job->setKey(QString::fromStdString(account));
    job->setTextData(QString::fromStdString(secret));
    runJob<bool>(job, std::move(done), false, [](QKeychain::Job*) { return true; });
}

} // namespace quillo
