// The application as built, with one collaborator swapped: a correction provider that fixes "teh"
// at once, so a desktop test can correct text through the running application without a service. A
// text that names "offline" fails as a service that cannot be reached.
#include "cloud/QorvelCloudService.h"
#include "correction/engine/GlobalCorrectionService.h"
#include "model/CloudCorrectionProviding.h"
#include "model/NetworkError.h"
#include "app/QorvelMain.h"

namespace {

class TehProvider final : public qorvel::CloudCorrectionProviding {
public:
    QCoro::Task<std::optional<qorvel::QorvelCorrectionResult>>
    correctText(QString text, qorvel::CorrectionPipelineConfiguration configuration, qorvel::CancelToken) override
    {
        if (text.contains(QStringLiteral("offline")))
            throw qorvel::NetworkError(qorvel::URLErrorCode::cannotConnectToHost);
        text.replace(QStringLiteral("teh"), QStringLiteral("the"));
        co_return qorvel::QorvelCorrectionResult{text, std::nullopt, {configuration.cloudModel}, 0.0};
    }
};

} // namespace

int main(int argc, char **argv)
{
    using namespace qorvel;
    static TehProvider provider;
    return QorvelApp::main(argc, argv, [](AppDelegate::Dependencies &dependencies) {
        dependencies.makeCorrectionService = [](QorvelCloudService &, std::function<void(CorrectionStatus)> onStatus) {
            GlobalCorrectionService::Dependencies system = GlobalCorrectionService::Dependencies::system();
            // As if signed in: the provider's corrections stand for paid ones, kept for a retry.
            system.sessionScope = [] { return std::optional<QString>(QStringLiteral("user:session")); };
            return std::make_unique<GlobalCorrectionService>(provider, nullptr, nullptr, std::move(onStatus),
                                                             std::move(system));
        };
    });
}
