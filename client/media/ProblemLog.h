#pragma once
// ProblemLog: reports each kind of problem of a stream once. A damaged stream tends to repeat
// the same fault at frame rate; one line says it, a thousand would bury everything else.

#include <functional>
#include <mutex>
#include <set>
#include <string>

namespace quillo::media {

class ProblemLog {
public:
    using Writer = std::function<void(const std::string& line)>;

    // Without a writer, lines go to standard error.
    explicit ProblemLog(Writer writer = {});

    // True the first time a problem is reported (and it is written), false afterwards.
    bool report(const std::string& problem);
    std::size_t count() const;

private:
    Writer m_writer;
    mutable std::mutex m_mutex;
    std::set<std::string> m_seen;
};

} // namespace quillo::media
