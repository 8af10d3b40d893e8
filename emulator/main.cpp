/*
 * Starts a local emulator from the command line. Options and the deployment configuration are
 * merged into one options record, the security rules are loaded, and the emulator opens its data
 * folder. After that the run either sets a password, exports the tree, or listens and enters the
 * event loop; rendering the rules ends the run earlier still, before the data folder is opened. A
 * step that fails is reported on standard error and ends the program with status 1, so later steps
 * can rely on the earlier ones.
 */
#include "accountstore.h"
#include "deploymentconfig.h"
#include "emulator.h"
#include "jsontree.h"
#include "keyrules.h"
#include "ruleset.h"
#include "textcase.h"
#include "treestore.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTextStream>
#include <cstdio>
#include <iostream>
#include <string>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#ifdef Q_OS_UNIX
#include <termios.h>
#include <unistd.h>
#endif

namespace {

// Returns the exit status 1, so that main can report a problem and stop in a single return
// statement.
int fail(const QString &message)
{
    std::fprintf(stderr, "tollgate-emulator: %s\n", qPrintable(message));
    return 1;
}

// One line from standard input, without echo when it is a terminal.
QByteArray readSecretLine()
{
#ifdef Q_OS_UNIX
    termios saved{};
    // Both calls must succeed before the terminal is changed. With a pipe or a file as input, tty
    // stays false: there is no prompt, and no settings are altered or restored.
    const bool tty = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (tty) {
        termios quiet = saved;
        // Only the echo flag is cleared. Line editing stays on, so backspace still works while the
        // password is typed.
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
        // The prompt goes to standard error, which keeps it out of standard output when that is
        // redirected.
        std::fprintf(stderr, "New password: ");
    }
#endif
    std::string line;
    // Drops the newline itself. At the end of input the line stays empty, and the empty password
    // is handed on to the caller.
    std::getline(std::cin, line);
#ifdef Q_OS_UNIX
    if (tty) {
        // The terminal keeps its settings after the process ends, so echo has to be restored here
        // or the user's shell would go on hiding what is typed. The line break makes up for the
        // Enter key that was not echoed.
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::fprintf(stderr, "\n");
    }
#endif
    // Input piped from a file with CRLF line ends leaves a carriage return behind, which would
    // otherwise become part of the password.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return QByteArray::fromStdString(line);
}

// Replaces the whole database with the file's tree. All checks run before the tree store is
// touched, so a file that is refused here leaves the stored data as it was.
bool importTree(TreeStore *tree, const QString &fileName, QString *error)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1: cannot be read (%2)").arg(fileName, file.errorString());
        return false;
    }
    QJsonParseError parseError;
    // The text is wrapped in an array so that a bare value such as 5 or null also parses as a
    // document. The size check then insists on exactly one value: an empty file gives 0 elements
    // and the text 1,2 gives 2, and both are refused.
    const QJsonDocument doc = QJsonDocument::fromJson("[" + file.readAll() + "\n]", &parseError);
    if (parseError.error != QJsonParseError::NoError || doc.array().size() != 1) {
        *error = QStringLiteral("%1: not valid JSON (%2)").arg(fileName, parseError.errorString());
        return false;
    }
    const QJsonValue value = doc.array().at(0);
    // A key problem is reported in preference to excess depth; the depth is measured only when the
    // keys are in order.
    QString problem = JsonTree::keysError(value);
    if (problem.isEmpty() && JsonTree::depth(value) > KeyRules::MaxDepth)
        problem = QStringLiteral("nested deeper than 32 levels");
    if (!problem.isEmpty()) {
        *error = QStringLiteral("%1: %2").arg(fileName, problem);
        return false;
    }
    // One write at the empty path, which is the root, so nothing of the former tree remains beside
    // the imported one.
    return tree->apply({{QStringList(), JsonTree::normalized(value)}}, error);
}

} // namespace

int main(int argc, char *argv[])
{
#ifdef __GLIBC__
    // Large reads build buffers of tens of megabytes. Keep such memory in the heap for the next
    // read instead of mapping and faulting it in afresh each time.
    mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
    // Free memory at the top of the heap goes back to the system only beyond this amount, so a
    // buffer just released is still there for the next large read.
    mallopt(M_TRIM_THRESHOLD, 128 * 1024 * 1024);
#endif
    // Qt's own event dispatcher, not GLib's: with a thousand sockets open, GLib's looks each
    // notifier up in a list every time a socket's writing starts or stops, and every write to
    // an event stream does both.
    qputenv("QT_NO_GLIB", "1");
    // The variable above must be set before this constructor runs, because the main thread's event
    // dispatcher is chosen here.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tollgate-emulator"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Local stand-in for Firebase Authentication and the Realtime Database."));
    parser.addHelpOption();
    const QCommandLineOption configOption(QStringLiteral("config"),
                                          QStringLiteral("The deployment configuration file."),
                                          QStringLiteral("FILE"));
    const QCommandLineOption dataOption(QStringLiteral("data"),
                                        QStringLiteral("Folder that keeps the emulator's data."),
                                        QStringLiteral("DIR"));
    const QCommandLineOption hostOption(
        QStringLiteral("host"), QStringLiteral("Address to listen on."), QStringLiteral("H"));
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Port to listen on; 0 takes a free one."),
                                        QStringLiteral("N"));
    const QCommandLineOption importOption(
        QStringLiteral("import"), QStringLiteral("Replace the database with this JSON tree first."),
        QStringLiteral("TREE.json"));
    const QCommandLineOption exportOption(
        QStringLiteral("export"), QStringLiteral("Write the database tree to this file and exit."),
        QStringLiteral("TREE.json"));
    const QCommandLineOption lifetimeOption(QStringLiteral("token-lifetime"),
                                            QStringLiteral("ID token lifetime (default 3600)."),
                                            QStringLiteral("SECONDS"));
    const QCommandLineOption keepAliveOption(
        QStringLiteral("keep-alive"),
        QStringLiteral("Interval of keep-alive events on streams (default 30)."),
        QStringLiteral("SECONDS"));
    const QCommandLineOption setPasswordOption(
        QStringLiteral("set-password"),
        QStringLiteral("Read a new password from standard input, set it for this account "
                       "(creating it if needed) and exit."),
        QStringLiteral("EMAIL"));
    const QCommandLineOption budgetOption(
        QStringLiteral("memory-budget"),
        QStringLiteral("Memory the emulator may hold for its clients: request bodies, replies "
                       "and stream events waiting to be sent (default 512)."),
        QStringLiteral("MB"));
    const QCommandLineOption rulesOption(
        QStringLiteral("rules"),
        QStringLiteral("The database's security rules (default: the shipped "
                       "deploy/database.rules.json)."),
        QStringLiteral("FILE"));
    const QCommandLineOption renderOption(
        QStringLiteral("render-rules"),
        QStringLiteral("Write the rules with the configured administrators filled in, ready to "
                       "deploy, to standard output and exit."));
    const QCommandLineOption protectionOption(
        QStringLiteral("enumeration-protection"),
        QStringLiteral("Answer a failed sign-in with INVALID_LOGIN_CREDENTIALS, never saying "
                       "whether the address has an account."));
    const QCommandLineOption redirectOption(
        QStringLiteral("redirect-streams"),
        QStringLiteral("Answer an event stream's request with a 307 redirect to a second "
                       "address of this emulator."));
    const QCommandLineOption arraysOption(
        QStringLiteral("arrays"),
        QStringLiteral("Send objects keyed by array indices as JSON arrays where the service "
                       "would (more than half the indices in use)."));
    parser.addOptions({configOption, dataOption, hostOption, portOption, importOption, exportOption,
                       lifetimeOption, keepAliveOption, setPasswordOption, budgetOption,
                       rulesOption, renderOption, protectionOption, redirectOption, arraysOption});
    // Ends the process itself for --help and for options it does not know, so the code below sees
    // only a well-formed command line.
    parser.process(app);

    const bool render = parser.isSet(renderOption);
    // Rendering needs the administrators from the configuration but no stored data, so --data may
    // be left out for it alone.
    if (!parser.isSet(configOption) || (!parser.isSet(dataOption) && !render))
        return fail(QStringLiteral("--config FILE and --data DIR are required (see --help)"));
    DeploymentConfig config;
    QString error;
    if (!DeploymentConfig::load(parser.value(configOption), &config, &error))
        return fail(error);

    QByteArray rulesText = RuleSet::shippedText();
    QString rulesSource = QStringLiteral("the shipped rules");
    if (parser.isSet(rulesOption)) {
        rulesSource = parser.value(rulesOption);
        QFile file(rulesSource);
        if (!file.open(QIODevice::ReadOnly))
            return fail(
                QStringLiteral("%1: cannot be read (%2)").arg(rulesSource, file.errorString()));
        // Reads at most one byte past the limit. That is enough for the size check in the rule
        // reader to refuse the file, without loading a huge one in full.
        rulesText = file.read(RuleSet::MaxFileBytes + 1);
    }
    if (render) {
        const QByteArray rendered =
            RuleSet::render(rulesText, rulesSource, config.administratorAccounts, &error);
        // Empty output can only mean failure, since rendered rules hold at least the outer object.
        if (rendered.isEmpty())
            return fail(error);
        std::fwrite(rendered.constData(), 1, size_t(rendered.size()), stdout);
        return 0;
    }
    // Loaded before the emulator exists, so faulty rules end the run before the data folder is
    // opened.
    const std::shared_ptr<const RuleSet> rules =
        RuleSet::load(rulesText, rulesSource, config.administratorAccounts, &error);
    if (!rules)
        return fail(error);

    Emulator::Options options;
    options.dataDir = parser.value(dataOption);
    options.rules = rules;
    if (!config.emulatorHost.isEmpty()) {
        // Splits at the last colon, so the colons inside a bracketed IPv6 host stay with the host.
        const qsizetype colon = config.emulatorHost.lastIndexOf(QLatin1Char(':'));
        options.host = config.emulatorHost.left(colon);
        options.port = config.emulatorHost.mid(colon + 1).toInt();
    }
    // The command line is applied after the configuration and therefore wins; the port follows the
    // same order below.
    if (parser.isSet(hostOption))
        options.host = parser.value(hostOption);
    // Reads one numeric option. An option that was not given counts as success and leaves the
    // target at its configured or default value; text that is not a number, or a number outside
    // min to max, fails and leaves the target alone too.
    auto number = [&](const QCommandLineOption &option, int min, int max, int *target) {
        if (!parser.isSet(option))
            return true;
        bool ok = false;
        const int v = parser.value(option).toInt(&ok);
        if (!ok || v < min || v > max)
            return false;
        *target = v;
        return true;
    };
    if (!number(portOption, 0, 65535, &options.port))
        return fail(QStringLiteral("--port must be a number from 0 to 65535"));
    if (!number(lifetimeOption, 1, 24 * 3600, &options.tokenLifetimeSeconds))
        return fail(QStringLiteral("--token-lifetime must be from 1 to 86400 seconds"));
    if (!number(keepAliveOption, 1, 3600, &options.keepAliveSeconds))
        return fail(QStringLiteral("--keep-alive must be from 1 to 3600 seconds"));
    // The default budget is converted to MB first, so that it survives the round trip when the
    // option is absent.
    int budgetMB = int(options.memoryBudgetBytes / (1024 * 1024));
    if (!number(budgetOption, 64, 1024 * 1024, &budgetMB))
        return fail(QStringLiteral("--memory-budget must be from 64 to 1048576 MB"));
    // The widening has to come before the multiplication: the largest accepted value, 1048576 MB,
    // is 2^40 bytes and would overflow an int.
    options.memoryBudgetBytes = qint64(budgetMB) * 1024 * 1024;

    options.enumerationProtection = parser.isSet(protectionOption);
    options.redirectStreams = parser.isSet(redirectOption);
    options.arrays = parser.isSet(arraysOption);

    Emulator emulator(config, options);
    const bool setPassword = parser.isSet(setPasswordOption);
    if (!emulator.open(&error, !setPassword))
        return fail(QStringLiteral("%1: %2").arg(options.dataDir, error));

    // This branch returns, so import, export and listening do not happen in a run that sets a
    // password.
    if (setPassword) {
        const QString email = parser.value(setPasswordOption);
        const QByteArray password = readSecretLine();
        // Must be asked before the password is set, because setting it creates an account that
        // does not exist yet.
        const bool existed = emulator.accountStore()->byEmail(email).has_value();
        if (!emulator.accountStore()->setPasswordForEmail(email, password, &error))
            return fail(error);
        // A new customer's account is enabled as "Create New Users" enables it: recorded
        // under CustomerAccounts, where the rules look for it.
        const auto account = emulator.accountStore()->byEmail(email);
        // Only a newly created account gets the entry. A password change for an existing customer
        // leaves CustomerAccounts alone, so it does not bring back an entry that was removed.
        if (!existed && account && !config.isAdministrator(email)) {
            if (!emulator.treeStore()->apply(
                    {{{QStringLiteral("CustomerAccounts"), account->uid}, account->email}}, &error))
                return fail(error);
            std::printf("Enabled %s (CustomerAccounts/%s)\n", qPrintable(account->email),
                        qPrintable(account->uid));
        }
        std::printf("Password set for %s\n", qPrintable(TextCase::toLowerCase(email)));
        return 0;
    }

    // Printed ahead of import and export, which may end the run: these passwords are not shown
    // again.
    for (const auto &admin : emulator.createdAdministrators()) {
        std::printf("Created administrator account %s with password: %s\n"
                    "  (shown only this once; set another with --set-password %s)\n",
                    qPrintable(admin.first), qPrintable(admin.second), qPrintable(admin.first));
    }
    // Import comes before export, so a run given both writes out the tree it has just imported.
    if (parser.isSet(importOption) &&
        !importTree(emulator.treeStore(), parser.value(importOption), &error))
        return fail(error);
    if (parser.isSet(exportOption)) {
        QByteArray json;
        if (!emulator.treeStore()->readJson({}, &json, &error))
            return fail(error);
        QFile out(parser.value(exportOption));
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(json + "\n") < 0)
            return fail(QStringLiteral("%1: cannot be written (%2)")
                            .arg(parser.value(exportOption), out.errorString()));
        std::printf("Exported the database to %s\n", qPrintable(parser.value(exportOption)));
        return 0;
    }

    if (!emulator.listen(&error))
        return fail(error);
    std::printf("tollgate-emulator listening on http://%s\n", qPrintable(emulator.address()));
    // Standard output is block-buffered when it is not a terminal, and the event loop keeps the
    // process running. Without the flush, a script waiting for the address would not see it.
    std::fflush(stdout);
    return app.exec();
}
