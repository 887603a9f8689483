#include "FakeHttpTransport.h"

namespace qorvel::test {

QCoro::Task<HttpResponse> FakeHttpTransport::send(HttpRequest request, CancelToken token)
{
    requests.append(request);
    // Like a network, never answers within the call: a scripted answer arrives on the next turn.
    auto waiting = std::make_shared<Waiting>();
    if (!m_script.isEmpty()) {
        waiting->answer = m_script.takeFirst();
        waiting->waker.wake();
    } else {
        m_waiting.append(waiting);
    }
    co_await detail::waitForWake(waiting->waker, token);
    const Answer answer = *waiting->answer;
    if (answer.error)
        std::rethrow_exception(answer.error);
    HttpResponse response = *answer.response;
    // As the real transport: a body over the request's limit is not read.
    if (response.body.size() > request.maximumResponseBytes)
        response.body.clear();
    co_return response;
}

void FakeHttpTransport::enqueue(HttpResponse response)
{
    m_script.append(Answer{std::move(response), nullptr});
}

void FakeHttpTransport::enqueueJson(int status, const QByteArray &body)
{
    enqueue(HttpResponse{status, {{"Content-Type", "application/json"}}, body});
}

void FakeHttpTransport::enqueueError(std::exception_ptr error)
{
    m_script.append(Answer{std::nullopt, std::move(error)});
}

bool FakeHttpTransport::answer(HttpResponse response)
{
    if (m_waiting.isEmpty())
        return false;
    auto waiting = m_waiting.takeFirst();
    waiting->answer = Answer{std::move(response), nullptr};
    waiting->waker.wake();
    return true;
}

bool FakeHttpTransport::answerJson(int status, const QByteArray &body)
{
    return answer(HttpResponse{status, {{"Content-Type", "application/json"}}, body});
}

bool FakeHttpTransport::fail(std::exception_ptr error)
{
    if (m_waiting.isEmpty())
        return false;
    auto waiting = m_waiting.takeFirst();
    waiting->answer = Answer{std::nullopt, std::move(error)};
    waiting->waker.wake();
    return true;
}

int FakeHttpTransport::waiting() const
{
    return int(m_waiting.size());
}

} // namespace qorvel::test
