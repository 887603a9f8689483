#include "core/Preferences.h"
#include "model/CloudCorrectionModel.h"
#include "model/CorrectionEngineMode.h"
#include "model/CorrectionLanguage.h"
#include "model/CorrectionPipelineConfiguration.h"
#include "model/CorrectionWritingMode.h"
#include "model/QorvelCorrectionResult.h"
#include "model/QorvelCorrectionRouting.h"

#include <QJsonValue>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace qorvel;
using Speed = CloudCorrectionModel;
using Mode = CorrectionWritingMode;
using Language = CorrectionLanguage;

Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(qorvel::CloudCorrectionModel)
Q_DECLARE_METATYPE(qorvel::CorrectionWritingMode)
Q_DECLARE_METATYPE(qorvel::CorrectionLanguage)

namespace {

const QString kModelKey = QStringLiteral("qorvelCloudModel");
const QString kMarkerKey = QStringLiteral("qorvelCloudFastDefaultMigrationApplied");
const QString kEngineKey = QStringLiteral("correctionEngine");

std::optional<QString> none()
{
    return std::nullopt;
}

std::optional<QString> some(const char *text)
{
    return QString::fromUtf8(text);
}

// Stores a value of whatever type the variant holds; an invalid variant stores nothing.
void store(UserDefaults &defaults, const QString &key, const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QString: defaults.setString(key, value.toString()); break;
    case QMetaType::Int: defaults.setInteger(key, value.toInt()); break;
    case QMetaType::Bool: defaults.setBool(key, value.toBool()); break;
    case QMetaType::Double: defaults.setDouble(key, value.toDouble()); break;
    case QMetaType::QByteArray: defaults.setData(key, value.toByteArray()); break;
    default: break;
    }
}

} // namespace

class CorrectionModelsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void casesAndPresentation()
    {
        QCOMPARE(Speed::allCases(), (QList<Speed>{Speed::fast, Speed::veryVeryFast}));
        QCOMPARE(Speed(Speed::fast).rawValue(), u"fast"_qs);
        QCOMPARE(Speed(Speed::veryVeryFast).rawValue(), u"very_very_fast"_qs);
        QCOMPARE(Speed(Speed::veryVeryFast).id(), u"very_very_fast"_qs);
        QCOMPARE(Speed(Speed::fast).title(), u"Fast"_qs);
        QCOMPARE(Speed(Speed::veryVeryFast).title(), u"Very Very Fast"_qs);
        QCOMPARE(Speed(Speed::fast).speedBoltCount(), 1);
        QCOMPARE(Speed(Speed::veryVeryFast).speedBoltCount(), 2);
        QCOMPARE(Speed(Speed::fast).relativeCreditUsageText(), none());
        QCOMPARE(Speed(Speed::veryVeryFast).relativeCreditUsageText(), std::optional(u"= 1.85\u00D7 credits"_qs));

        QCOMPARE(Mode::allCases(), (QList<Mode>{Mode::proofread, Mode::contextual}));
        QCOMPARE(Mode(Mode::proofread).rawValue(), u"proofread"_qs);
        QCOMPARE(Mode(Mode::contextual).rawValue(), u"contextual"_qs);
        QCOMPARE(Mode(Mode::proofread).title(), u"Proofread"_qs);
        QCOMPARE(Mode(Mode::contextual).title(), u"Contextual"_qs);
        QCOMPARE(Mode(Mode::proofread).helpText(), u"Fixes objective mistakes without rephrasing."_qs);
        QCOMPARE(Mode(Mode::contextual).helpText(), u"Fixes every error and improves phrasing using context."_qs);
        QCOMPARE(Mode(Mode::proofread).additionalInformationText(), none());
        QCOMPARE(Mode(Mode::contextual).additionalInformationText(),
                 some("Contextual may substantially rephrase your text and alter its meaning."));
        QVERIFY(Mode(Mode::proofread).opposite() == Mode::contextual);
        QVERIFY(Mode(Mode::contextual).opposite() == Mode::proofread);

        QCOMPARE(Language::allCases(), (QList<Language>{Language::automatic, Language::englishUK, Language::englishUS,
                                                        Language::hindi, Language::russian}));
        QCOMPARE(Language::forcedCases(),
                 (QList<Language>{Language::englishUK, Language::englishUS, Language::hindi, Language::russian}));
        const QStringList raws = {u"auto"_qs, u"en-GB"_qs, u"en-US"_qs, u"hi"_qs, u"ru"_qs};
        const QStringList titles = {u"Smart detection"_qs, u"English (UK)"_qs, u"English (US)"_qs,
                                    u"Hindi / Hinglish"_qs, u"Russian"_qs};
        for (int i = 0; i < raws.size(); ++i) {
            const Language language = Language::allCases().at(i);
            QCOMPARE(language.rawValue(), raws.at(i));
            QCOMPARE(language.title(), titles.at(i));
            QCOMPARE(language.requestValue(), i == 0 ? none() : std::optional(raws.at(i)));
        }
    }

    void storedSpeed_data()
    {
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<Speed>("expected");
        QTest::newRow("fast") << some("fast") << Speed(Speed::fast);
        QTest::newRow("very_very_fast") << some("very_very_fast") << Speed(Speed::veryVeryFast);
        for (const char *legacy : {"crusoeGPTOSS120B", "crusoe_gpt_oss_120b", "crusoe-gpt-oss-120b",
                                   "crusoe/openai/gpt-oss-120b"})
            QTest::newRow(legacy) << some(legacy) << Speed(Speed::fast);
        for (const char *legacy : {"veryVeryFast", "groqGPTOSS120B", "groq_gpt_oss_120b", "groq-gpt-oss-120b",
                                   "openai/gpt-oss-120b"})
            QTest::newRow(legacy) << some(legacy) << Speed(Speed::veryVeryFast);
        QTest::newRow("absent") << none() << Speed(Speed::veryVeryFast);
        QTest::newRow("Fast, capitalised") << some("Fast") << Speed(Speed::veryVeryFast);
        QTest::newRow("CRUSOEGPTOSS120B") << some("CRUSOEGPTOSS120B") << Speed(Speed::veryVeryFast);
        QTest::newRow("fast with a space") << some("fast ") << Speed(Speed::veryVeryFast);
        QTest::newRow("empty") << some("") << Speed(Speed::veryVeryFast);
        QTest::newRow("unknown") << some("turbo") << Speed(Speed::veryVeryFast);
    }

    void storedSpeed()
    {
        QFETCH(std::optional<QString>, stored);
        QFETCH(Speed, expected);
        QVERIFY(Speed::storedValue(stored) == expected);
    }

    void publicTitle_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("expected"); // -1: none
        QTest::newRow("Fast") << u"Fast"_qs << int(Speed::fast);
        QTest::newRow("Very Very Fast") << u"Very Very Fast"_qs << int(Speed::veryVeryFast);
        QTest::newRow("raw fast") << u"fast"_qs << -1;
        QTest::newRow("raw very_very_fast") << u"very_very_fast"_qs << -1;
        QTest::newRow("very very fast") << u"very very fast"_qs << -1;
        QTest::newRow("FAST") << u"FAST"_qs << -1;
        QTest::newRow("empty") << QString() << -1;
    }

    void publicTitle()
    {
        QFETCH(QString, title);
        QFETCH(int, expected);
        const auto speed = Speed::publicTitleValue(title);
        QCOMPARE(speed ? int(speed->value()) : -1, expected);
    }

    void storedWritingModeAndLanguage_data()
    {
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<Language>("language");
        QTest::newRow("absent") << none() << Mode(Mode::proofread) << Language(Language::automatic);
        QTest::newRow("proofread") << some("proofread") << Mode(Mode::proofread) << Language(Language::automatic);
        QTest::newRow("contextual") << some("contextual") << Mode(Mode::contextual) << Language(Language::automatic);
        QTest::newRow("Contextual") << some("Contextual") << Mode(Mode::proofread) << Language(Language::automatic);
        QTest::newRow("empty") << some("") << Mode(Mode::proofread) << Language(Language::automatic);
        QTest::newRow("auto") << some("auto") << Mode(Mode::proofread) << Language(Language::automatic);
        QTest::newRow("en-GB") << some("en-GB") << Mode(Mode::proofread) << Language(Language::englishUK);
        QTest::newRow("en-US") << some("en-US") << Mode(Mode::proofread) << Language(Language::englishUS);
        QTest::newRow("hi") << some("hi") << Mode(Mode::proofread) << Language(Language::hindi);
        QTest::newRow("ru") << some("ru") << Mode(Mode::proofread) << Language(Language::russian);
        QTest::newRow("en-gb, other case") << some("en-gb") << Mode(Mode::proofread) << Language(Language::automatic);
        QTest::newRow("EN-GB") << some("EN-GB") << Mode(Mode::proofread) << Language(Language::automatic);
        QTest::newRow("en_GB") << some("en_GB") << Mode(Mode::proofread) << Language(Language::automatic);
        QTest::newRow("English (UK) title") << some("English (UK)") << Mode(Mode::proofread)
                                            << Language(Language::automatic);
    }

    void storedWritingModeAndLanguage()
    {
        QFETCH(std::optional<QString>, stored);
        QFETCH(Mode, mode);
        QFETCH(Language, language);
        QVERIFY(Mode::storedValue(stored) == mode);
        QVERIFY(Language::storedValue(stored) == language);

        // The same through the stored preference.
        UserDefaults defaults;
        if (stored)
            defaults.setString(QString(Preferences::correctionLanguage.key), *stored);
        QVERIFY(Language::current(defaults) == language);

        // Only exact raw values construct a language.
        const auto exact = stored ? Language::fromRawValue(*stored) : std::nullopt;
        QCOMPARE(exact.has_value(), stored && Language(language).rawValue() == *stored);
    }

    void currentLanguageIsReadAfreshAndToleratesWrongTypes()
    {
        UserDefaults defaults;
        QVERIFY(Language::current(defaults) == Language::automatic);
        defaults.setString(QString(Preferences::correctionLanguage.key), u"ru"_qs);
        QVERIFY(Language::current(defaults) == Language::russian);
        defaults.setInteger(QString(Preferences::correctionLanguage.key), 1);
        QVERIFY(Language::current(defaults) == Language::automatic);
        defaults.setString(QString(Preferences::correctionLanguage.key), u"hi"_qs);
        QVERIFY(Language::current(defaults) == Language::hindi);
        defaults.remove(QString(Preferences::correctionLanguage.key));
        QVERIFY(Language::current(defaults) == Language::automatic);
    }

    void languageConfirmation_data()
    {
        QTest::addColumn<Language>("language");
        QTest::addColumn<std::optional<QString>>("reply");
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("auto, no reply language") << Language(Language::automatic) << none() << true;
        QTest::newRow("auto, en-GB") << Language(Language::automatic) << some("en-GB") << false;
        QTest::newRow("auto, \"auto\"") << Language(Language::automatic) << some("auto") << false;
        QTest::newRow("auto, empty") << Language(Language::automatic) << some("") << false;
        QTest::newRow("en-GB, en-GB") << Language(Language::englishUK) << some("en-GB") << true;
        QTest::newRow("en-GB, none") << Language(Language::englishUK) << none() << false;
        QTest::newRow("en-GB, en-gb") << Language(Language::englishUK) << some("en-gb") << false;
        QTest::newRow("en-GB, en-US") << Language(Language::englishUK) << some("en-US") << false;
        QTest::newRow("ru, ru") << Language(Language::russian) << some("ru") << true;
    }

    void languageConfirmation()
    {
        QFETCH(Language, language);
        QFETCH(std::optional<QString>, reply);
        QFETCH(bool, confirmed);
        QCOMPARE(language.isConfirmed(reply), confirmed);
    }

    void routingNotice_data()
    {
        QTest::addColumn<Speed>("requested");
        QTest::addColumn<Speed>("used");
        QTest::addColumn<Speed>("billed");
        QTest::addColumn<std::optional<QString>>("notice");
        const Speed f = Speed::fast, v = Speed::veryVeryFast;
        QTest::newRow("vvf -> fast, billed fast") << v << f << f << std::optional(u"Switched to Fast \u00B7 billed as Fast."_qs);
        QTest::newRow("fast -> vvf, billed vvf")
            << f << v << v << std::optional(u"Switched to Very Very Fast \u00B7 billed as Very Very Fast."_qs);
        QTest::newRow("vvf -> fast, billed vvf")
            << v << f << v << std::optional(u"Switched to Fast \u00B7 billed as Very Very Fast."_qs);
        QTest::newRow("unchanged, billed differently") << v << v << f << none();
        QTest::newRow("unchanged fast") << f << f << f << none();
    }

    void routingNotice()
    {
        QFETCH(Speed, requested);
        QFETCH(Speed, used);
        QFETCH(Speed, billed);
        QFETCH(std::optional<QString>, notice);
        const QorvelCorrectionRouting routing{requested, used, billed};
        QCOMPARE(routing.changed(), notice.has_value());
        QCOMPARE(routing.discreetNotice(), notice);
    }

    void valueEquality()
    {
        const CorrectionPipelineConfiguration a{Speed::fast, Mode::proofread, Language::automatic};
        CorrectionPipelineConfiguration b = a;
        QVERIFY(a == b);
        b.language = Language::englishUK;
        QVERIFY(!(a == b));
        QVERIFY(!(a == CorrectionPipelineConfiguration{Speed::veryVeryFast, Mode::proofread, Language::automatic}));
        QVERIFY(!(a == CorrectionPipelineConfiguration{Speed::fast, Mode::contextual, Language::automatic}));
        const QSet<CorrectionPipelineConfiguration> keys = {a, b, a};
        QCOMPARE(keys.size(), 2);

        const QorvelCorrectionRouting routing{Speed::veryVeryFast, Speed::fast, Speed::fast};
        QVERIFY(routing == (QorvelCorrectionRouting{Speed::veryVeryFast, Speed::fast, Speed::fast}));
        QVERIFY(!(routing == QorvelCorrectionRouting{Speed::veryVeryFast, Speed::fast, Speed::veryVeryFast}));

        const QorvelCorrectionResult result{u"Hello."_qs, routing, {Speed::fast}, 1.5};
        QVERIFY(result == (QorvelCorrectionResult{u"Hello."_qs, routing, {Speed::fast}, 1.5}));
        QVERIFY(!(result == QorvelCorrectionResult{u"Hello."_qs, std::nullopt, {Speed::fast}, 1.5}));
        QVERIFY(!(result == QorvelCorrectionResult{u"Hello."_qs, routing, {Speed::fast}, std::nullopt}));
        QVERIFY(!(result == QorvelCorrectionResult{u"Hello."_qs, routing, {Speed::fast, Speed::veryVeryFast}, 1.5}));
    }

    void jsonCodingUsesRawStrings()
    {
        for (Speed s : Speed::allCases()) {
            QCOMPARE(s.toJson(), QJsonValue(s.rawValue()));
            QVERIFY(Speed::fromJson(s.toJson()) == s);
        }
        for (Mode m : Mode::allCases())
            QVERIFY(Mode::fromJson(m.toJson()) == m);
        for (Language l : Language::allCases())
            QVERIFY(Language::fromJson(l.toJson()) == l);
        QCOMPARE(Language(Language::automatic).toJson(), QJsonValue(u"auto"_qs));
        // Decoding is strict, unlike the tolerant preference readers.
        QVERIFY(!Speed::fromJson(QJsonValue(u"veryVeryFast"_qs)));
        QVERIFY(!Speed::fromJson(QJsonValue(1)));
        QVERIFY(!Mode::fromJson(QJsonValue(u"Proofread"_qs)));
        QVERIFY(!Language::fromJson(QJsonValue()));
        QVERIFY(!Language::fromJson(QJsonValue(u"en-gb"_qs)));
    }

    void migrationOfStoredSpeed_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("expected");
        QTest::newRow("absent (first launch)") << QVariant() << u"very_very_fast"_qs;
        QTest::newRow("fast") << QVariant(u"fast"_qs) << u"fast"_qs;
        QTest::newRow("very_very_fast") << QVariant(u"very_very_fast"_qs) << u"very_very_fast"_qs;
        for (const char *legacy : {"crusoeGPTOSS120B", "crusoe_gpt_oss_120b", "crusoe-gpt-oss-120b",
                                   "crusoe/openai/gpt-oss-120b"})
            QTest::newRow(legacy) << QVariant(QString::fromUtf8(legacy)) << u"fast"_qs;
        for (const char *legacy : {"veryVeryFast", "groqGPTOSS120B", "groq_gpt_oss_120b", "groq-gpt-oss-120b",
                                   "openai/gpt-oss-120b"})
            QTest::newRow(legacy) << QVariant(QString::fromUtf8(legacy)) << u"very_very_fast"_qs;
        QTest::newRow("Fast, capitalised") << QVariant(u"Fast"_qs) << u"very_very_fast"_qs;
        QTest::newRow("unknown") << QVariant(u"turbo"_qs) << u"very_very_fast"_qs;
        QTest::newRow("wrong type: integer") << QVariant(0) << u"very_very_fast"_qs;
        QTest::newRow("wrong type: bool") << QVariant(true) << u"very_very_fast"_qs;
        QTest::newRow("wrong type: data") << QVariant(QByteArray("fast")) << u"very_very_fast"_qs;
    }

    void migrationOfStoredSpeed()
    {
        QFETCH(QVariant, stored);
        QFETCH(QString, expected);
        UserDefaults defaults;
        store(defaults, kModelKey, stored);

        CorrectionEngineMode::migrateStoredPreference(defaults);
        QCOMPARE(defaults.typeOf(kModelKey), std::optional(UserDefaults::Type::String));
        QCOMPARE(defaults.string(kModelKey), std::optional(expected));
        QCOMPARE(defaults.boolValue(kMarkerKey), std::optional(true));
        QCOMPARE(defaults.string(kEngineKey), std::optional(u"cloudFast"_qs));

        // Idempotent: a second launch leaves the same values.
        CorrectionEngineMode::migrateStoredPreference(defaults);
        QCOMPARE(defaults.string(kModelKey), std::optional(expected));
        QCOMPARE(defaults.boolValue(kMarkerKey), std::optional(true));
    }

    void migrationOfLegacyKeys_data()
    {
        QTest::addColumn<QVariant>("marker");
        QTest::addColumn<QVariant>("engine");
        QTest::addColumn<QVariant>("legacy");
        QTest::newRow("nothing stored") << QVariant() << QVariant() << QVariant();
        QTest::newRow("marker false, old engine, legacy bools")
            << QVariant(false) << QVariant(u"local"_qs) << QVariant(true);
        QTest::newRow("marker already true") << QVariant(true) << QVariant(u"cloudFast"_qs) << QVariant(false);
        QTest::newRow("wrong types everywhere")
            << QVariant(u"yes"_qs) << QVariant(7) << QVariant(u"on"_qs);
        QTest::newRow("marker as integer 1") << QVariant(1) << QVariant() << QVariant(3.5);
    }

    void migrationOfLegacyKeys()
    {
        QFETCH(QVariant, marker);
        QFETCH(QVariant, engine);
        QFETCH(QVariant, legacy);
        UserDefaults defaults;
        defaults.setString(u"qorvelCorrectionWritingMode"_qs, u"contextual"_qs);
        defaults.setString(QString(Preferences::correctionLanguage.key), u"ru"_qs);
        store(defaults, kMarkerKey, marker);
        store(defaults, kEngineKey, engine);
        store(defaults, u"localEngineEnabled"_qs, legacy);
        store(defaults, u"automaticLocalFallback"_qs, legacy);

        CorrectionEngineMode::migrateStoredPreference(defaults);

        QCOMPARE(defaults.typeOf(kMarkerKey), std::optional(UserDefaults::Type::Bool));
        QCOMPARE(defaults.boolValue(kMarkerKey), std::optional(true));
        QCOMPARE(defaults.string(kEngineKey), std::optional(u"cloudFast"_qs));
        QVERIFY(!defaults.contains(u"localEngineEnabled"_qs));
        QVERIFY(!defaults.contains(u"automaticLocalFallback"_qs));
        // Other preferences are left alone.
        QCOMPARE(defaults.string(u"qorvelCorrectionWritingMode"_qs), std::optional(u"contextual"_qs));
        QVERIFY(Language::current(defaults) == Language::russian);
    }

    void migrationPersistsToTheStoredFile()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(u"prefs.json"_qs);
        {
            UserDefaults defaults(path);
            defaults.setString(kModelKey, u"crusoe-gpt-oss-120b"_qs);
            defaults.setBool(u"localEngineEnabled"_qs, true);
            QSignalSpy changes(&defaults, &UserDefaults::changed);
            CorrectionEngineMode::migrateStoredPreference(defaults);
            QVERIFY(changes.count() >= 1);
        }
        UserDefaults reloaded(path);
        QCOMPARE(reloaded.string(kModelKey), std::optional(u"fast"_qs));
        QCOMPARE(reloaded.boolValue(kMarkerKey), std::optional(true));
        QCOMPARE(reloaded.string(kEngineKey), std::optional(u"cloudFast"_qs));
        QVERIFY(!reloaded.contains(u"localEngineEnabled"_qs));
    }
};

QTEST_GUILESS_MAIN(CorrectionModelsTest)
#include "tst_correction_models.moc"
