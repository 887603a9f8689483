#pragma once

#include "core/Sleeper.h"
#include "foundation/HttpTransport.h"

#include <QList>

#include <exception>
#include <memory>

namespace qorvel::test {

// Records every request; a body over the request's limit arrives empty, as
// from the real transport. Scripted answers are taken in order, on the next turn of the event loop; a request with none scripted waits
// until the test answers it, so tests can hold a reply while other callers arrive.
class FakeHttpTransport final : public HttpTransport {
public:
    QCoro::Task<HttpResponse> send(HttpRequest request, CancelToken token = {}) override;

    void enqueue(HttpResponse response);
    void enqueueJson(int status, const QByteArray &body);
    void enqueueError(std::exception_ptr error);

    // Answers the oldest waiting request; false when none waits.
    bool answer(HttpResponse response);
    bool answerJson(int status, const QByteArray &body);
    bool fail(std::exception_ptr error);
    int waiting() const;

    QList<HttpRequest> requests;

private:
    struct Answer {
        std::optional<HttpResponse> response;
        std::exception_ptr error;
    };
    struct Waiting {
        detail::Waker waker;
        std::optional<Answer> answer;
    };

    QList<Answer> m_script;
    QList<std::shared_ptr<Waiting>> m_waiting;
};

} // namespace qorvel::test
