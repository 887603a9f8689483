#include "FakeHttpTransport.h"

namespace qorvel::test {

QCoro::Task<HttpResponse> FakeHttpTransport::send(HttpRequest request, CancelToken token)
{
    requests.append(request);
    Answer answer;
    if (!m_script.isEmpty()) {
        answer = m_script.takeFirst();
    } else {
        auto waiting = std::make_shared<Waiting>();
        m_waiting.append(waiting);
        co_await detail::waitForWake(waiting->waker, token);
        answer = *waiting->answer;
    }
    if (answer.error)
        std::rethrow_exception(answer.error);
    co_return *answer.response;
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
