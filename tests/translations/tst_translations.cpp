/*
 * Checks the German .ts file named by TOLLGATE_TS_FILE. initTestCase() parses it once into
 * m_messages with read(), and the slots after it go over that list without changing it. The last
 * slot also lets lupdate rewrite a copy of the file, parses the copy with the same read() and
 * compares the two lists. The slots gather what they find before the verdict, so a failure names
 * the entries together.
 */
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

// The translation files themselves: complete, faithful to their sources' placeholders, and in
// step with the texts of the code.
class TestTranslations final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void everyEntryIsFinished();
    void placeholdersAreKept();
    void inStepWithTheCode();

private:
    struct Message {
        QString context;
        QString source;
        QStringList translations; // one, or one per plural form
        QString type;             // "unfinished", "vanished", "obsolete" or empty
    };
    static bool read(const QString &fileName, QList<Message> *messages, QString *error);

    QList<Message> m_messages;
};

// Appends to messages in file order and sets error only when it returns false. After a parse
// error, the entries read so far stay in the list.
bool TestTranslations::read(const QString &fileName, QList<Message> *messages, QString *error)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return false;
    }
    QXmlStreamReader xml(&file);
    QString context;
    Message message;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("name")) {
            // A context's name comes before its messages, so it holds until the next name element.
            context = xml.readElementText();
        } else if (xml.name() == QLatin1String("message")) {
            message = Message{context, {}, {}, {}};
        } else if (xml.name() == QLatin1String("source")) {
            message.source = xml.readElementText();
        } else if (xml.name() == QLatin1String("translation")) {
            message.type = xml.attributes().value(QLatin1String("type")).toString();
            QString text;
            QStringList forms;
            // Runs to the closing tag of this translation. readElementText() consumes a
            // numerusform with its end tag; white space between such forms lands in text, which is
            // not used once there are forms.
            while (!xml.atEnd() && !(xml.readNext() == QXmlStreamReader::EndElement &&
                                     xml.name() == QLatin1String("translation"))) {
                if (xml.isCharacters())
                    text += xml.text();
                else if (xml.isStartElement() && xml.name() == QLatin1String("numerusform"))
                    forms << xml.readElementText();
            }
            // An empty translation element gives a list of one empty string, not an empty list. A
            // plural entry with two numerusform elements gives two strings.
            message.translations = forms.isEmpty() ? QStringList{text} : forms;
            messages->append(message);
        }
    }
    // atEnd() is also true after a parse error, so leaving the loop does not prove that the file
    // was read whole.
    if (xml.hasError()) {
        *error = xml.errorString();
        return false;
    }
    return true;
}

void TestTranslations::initTestCase()
{
    QString error;
    QVERIFY2(read(QStringLiteral(TOLLGATE_TS_FILE), &m_messages, &error), qPrintable(error));
    // The next two slots loop over the messages and would pass on an empty list, so a nearly empty
    // file has to fail here.
    QVERIFY2(m_messages.size() > 20, "the German translation holds almost nothing");
}

void TestTranslations::everyEntryIsFinished()
{
    QStringList unfinished;
    for (const Message &m : std::as_const(m_messages)) {
        bool empty = m.translations.isEmpty();
        for (const QString &t : m.translations)
            empty = empty || t.trimmed().isEmpty();
        // One blank plural form is enough to report the entry, and so is a type, whatever it says.
        if (!m.type.isEmpty() || empty)
            unfinished << QStringLiteral("%1: \"%2\" (%3)")
                              .arg(m.context, m.source, m.type.isEmpty() ? "empty" : m.type);
    }
    QVERIFY2(unfinished.isEmpty(), qPrintable(unfinished.join(QLatin1Char('\n'))));
}

// A translation that loses a %1 loses the file name or the count it should show.
void TestTranslations::placeholdersAreKept()
{
    // Matches %1, %L1, %n and %Ln. The L is part of the captured text, so %1 and %L1 count as
    // different markers.
    static const QRegularExpression marker(QStringLiteral("%L?(\\d+|n)"));
    const auto markers = [](const QString &text) {
        QStringList found;
        for (auto it = marker.globalMatch(text); it.hasNext();)
            found << it.next().captured(0);
        // Order and repetition do not count: "%1 of %2" and "%2: %1, %1" both give the list %1,
        // %2.
        found.sort();
        found.removeDuplicates();
        return found;
    };
    QStringList broken;
    for (const Message &m : std::as_const(m_messages)) {
        for (const QString &t : m.translations) {
            // Plural forms are compared one by one, so a form that leaves out %n is reported even
            // if the other keeps it. Empty forms are left to everyEntryIsFinished().
            if (!t.isEmpty() && markers(t) != markers(m.source))
                broken << QStringLiteral("%1: \"%2\" -> \"%3\"").arg(m.context, m.source, t);
        }
    }
    QVERIFY2(broken.isEmpty(), qPrintable(broken.join(QLatin1Char('\n'))));
}

// lupdate run over the code again finds nothing to add and nothing to drop: a text added or
// changed in the code without the update_translations step fails here.
void TestTranslations::inStepWithTheCode()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString copy = dir.filePath(QStringLiteral("tollgate_de.ts"));
    // lupdate rewrites the file it is given, so it gets a copy that goes away with the temporary
    // folder.
    QVERIFY(QFile::copy(QStringLiteral(TOLLGATE_TS_FILE), copy));
    QProcess lupdate;
    lupdate.setProcessChannelMode(QProcess::MergedChannels);
    // With -no-obsolete, entries whose text is gone from the code are removed from the copy;
    // otherwise they would stay there and not show up as dropped.
    lupdate.start(QStringLiteral(TOLLGATE_LUPDATE),
                  {QStringLiteral("-no-obsolete"), QStringLiteral("-locations"),
                   QStringLiteral("none"), QStringLiteral(TOLLGATE_SOURCE_DIR "/app"),
                   QStringLiteral(TOLLGATE_SOURCE_DIR "/common"), QStringLiteral("-ts"), copy});
    QVERIFY2(lupdate.waitForFinished(120000), "lupdate did not finish");
    QVERIFY2(lupdate.exitStatus() == QProcess::NormalExit && lupdate.exitCode() == 0,
             lupdate.readAll().constData());

    QList<Message> updated;
    QString error;
    QVERIFY2(read(copy, &updated, &error), qPrintable(error));
    // A key is context and source without the translation: context Login and source Cancel give
    // "Login | Cancel".
    const auto keys = [](const QList<Message> &messages) {
        QStringList list;
        for (const Message &m : messages)
            list << m.context + QLatin1String(" | ") + m.source;
        list.sort();
        return list;
    };
    const QStringList before = keys(m_messages);
    const QStringList after = keys(updated);
    QStringList added, dropped;
    for (const QString &k : after)
        if (!before.contains(k))
            added << k;
    for (const QString &k : before)
        if (!after.contains(k))
            dropped << k;
    QVERIFY2(added.isEmpty() && dropped.isEmpty(),
             qPrintable(QStringLiteral("run the update_translations target; new in the code:\n%1\n"
                                       "gone from the code:\n%2")
                            .arg(added.join(QLatin1Char('\n')), dropped.join(QLatin1Char('\n')))));
}

QTEST_GUILESS_MAIN(TestTranslations)
#include "tst_translations.moc"
