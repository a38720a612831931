#include "programs/isotabel/isotabel.h"

#include "programs/isotabel/dbform.h"
#include "programs/isotabel/paradox.h"
#include "programs/isotabel/tablestore.h"
#include "programs/isotabel/texts.h"
#include "ui/termination.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QApplication>

#include <cstdio>

namespace isotabel {

std::optional<std::string> tableArgument(const std::vector<std::string> &words)
{
    for (size_t i = 0; i < words.size() && i < kMaxWords; ++i) {
        const std::string &w = words[i];
        const size_t at = w.find("-d=");
        if (at == std::string::npos)
            continue;
        std::string value = w.substr(at + 3);
        if (value.size() > kMaxTableName)
            value.resize(kMaxTableName);
        if (!value.empty() && value.front() == '"')
            value.erase(0, 1);
        if (!value.empty() && value.back() == '"')
            value.pop_back();
        return value;
    }
    return std::nullopt;
}

std::optional<std::string> importArgument(const std::vector<std::string> &words)
{
    for (size_t i = 0; i < words.size(); ++i)
        if (words[i] == "--import")
            return i + 1 < words.size() ? words[i + 1] : std::string();
    return std::nullopt;
}

int importCommand(const std::string &file)
{
    if (file.empty()) {
        std::fprintf(stderr, "Isotabel: --import needs a Paradox table (FILE.db)\n");
        return 1;
    }
    Texts texts;
    texts.load();
    const ImportResult r = importParadoxTable(file, TableStore::defaultDataFolder(), false);
    if (!r.ok) {
        std::fprintf(stderr, "Isotabel: %s: %s\n", file.c_str(), r.error.c_str());
        return 1;
    }
    std::printf("%s: %d/%d\n", r.table.c_str(), r.taken, r.records);
    if (!r.backup.empty())
        std::printf("Paradox: %s\n", r.backup.c_str());
    for (const ImportProblem &p : r.problems)
        std::printf("%s\n", importProblemText(p, texts).toUtf8().constData());
    return r.problems.empty() ? 0 : 2;
}

int run(int argc, char **argv)
{
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i)
        words.emplace_back(argv[i]);
    if (const auto file = importArgument(words)) {
        QCoreApplication app(argc, argv);
        return importCommand(*file);
    }
    QApplication app(argc, argv);
    ui::endOnTerminationSignals();
    QApplication::setApplicationName("Isotabel");
    QApplication::setApplicationVersion(QString::fromLatin1(kVersion));
    DBForm form;
    form.show();
    form.start(tableArgument(words));
    return QApplication::exec();
}

} // namespace isotabel
