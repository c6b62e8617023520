// Reads Google Benchmark JSON reports and prints one table: stage, input, ours, bare engine, ratio.
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// One line of the table, filled from both sides as their runs are read. A negative value means
// that the side has no measurement.
struct Row {
    std::string stage;
    std::string input;
    std::string unit;   // "ms" or "MB"
    double ours = -1;
    double bare = -1;
};

// 2,500,000 ns becomes 2.5. An unlisted unit, "ms" included, passes through unchanged.
double toMilliseconds(double value, const QString& unit)
{
    if (unit == QLatin1String("ns"))
        return value / 1e6;
    if (unit == QLatin1String("us"))
        return value / 1e3;
    if (unit == QLatin1String("s"))
        return value * 1e3;
    return value;
}

// The runs to read: the medians when the report has repetitions, else the plain runs.
std::vector<QJsonObject> chosenRuns(const QJsonArray& benchmarks)
{
    // A single median switches the whole report to medians, so a benchmark run without repetitions
    // in that same report is left out.
    bool hasMedians = false;
    for (const QJsonValue& value : benchmarks)
        hasMedians = hasMedians || value.toObject().value("aggregate_name").toString() == QLatin1String("median");
    std::vector<QJsonObject> runs;
    for (const QJsonValue& value : benchmarks) {
        const QJsonObject run = value.toObject();
        const bool median = run.value("aggregate_name").toString() == QLatin1String("median");
        // Drops the other aggregates, such as means and deviations; a run without a run_type
        // counts as plain.
        const bool plain = run.value("run_type").toString() != QLatin1String("aggregate");
        if (hasMedians ? median : plain)
            runs.push_back(run);
    }
    return runs;
}

std::string cell(double value, const std::string& unit)
{
    if (value < 0)
        return "-";
    char text[32];
    // Fewer decimals as the value grows: 3.14159 prints as 3.142, 45.67 as 45.7 and 250.4 as 250.
    std::snprintf(text, sizeof text, value >= 100 ? "%.0f %s" : value >= 10 ? "%.1f %s" : "%.3f %s", value,
                  unit.c_str());
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<Row> rows;
    // Maps to a position rather than a pointer, because rows may move its elements as it grows.
    // The rows keep the order in which they were first met.
    std::map<std::string, size_t> index;
    auto place = [&](const std::string& stage, const std::string& input, const std::string& unit, bool bare,
                     double value) {
        // The newline keeps the two parts distinct, so "a" with "bc" and "ab" with "c" get
        // different keys.
        const std::string key = stage + '\n' + input;
        auto found = index.find(key);
        if (found == index.end()) {
            found = index.emplace(key, rows.size()).first;
            rows.push_back({stage, input, unit});
        }
        (bare ? rows[found->second].bare : rows[found->second].ours) = value;
    };

    for (int i = 1; i < argc; ++i) {
        QFile file(QString::fromLocal8Bit(argv[i]));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "bench_table: cannot read %s\n", argv[i]);
            return 1;
        }
        // Unparsable JSON gives an empty array, so such a file adds no row.
        const QJsonArray benchmarks = QJsonDocument::fromJson(file.readAll()).object().value("benchmarks").toArray();
        for (const QJsonObject& run : chosenRuns(benchmarks)) {
            const QStringList label = run.value("label").toString().split(QLatin1Char(';'));
            if (label.size() != 3)
                continue;
            const std::string stage = label[0].toStdString();
            const std::string input = label[1].toStdString();
            const bool bare = label[2] == QLatin1String("bare");
            bool counters = false;
            for (auto it = run.constBegin(); it != run.constEnd(); ++it) {
                for (const char* unit : {"ms", "MB"}) {
                    if (it.key().endsWith(QLatin1Char('_') + QLatin1String(unit)) && it.value().isDouble()) {
                        // "p50_ms" under "upload, 8 uploaders" becomes the stage "upload, 8
                        // uploaders p50". The 3 removes "_ms" or "_MB"; a unit of another length
                        // would need its own count.
                        place(stage + " " + it.key().chopped(3).toStdString(), input, unit, bare,
                              it.value().toDouble());
                        // The run's own time is used only when no such counter exists. Counters
                        // ending in "_s" are not tabled.
                        counters = true;
                    }
                }
            }
            if (!counters)
                place(stage, input, "ms", bare,
                      toMilliseconds(run.value("real_time").toDouble(), run.value("time_unit").toString()));
        }
    }

    // 5 is the length of the headings "stage" and "input", the least width of those columns.
    size_t stageWidth = 5;
    size_t inputWidth = 5;
    for (const Row& row : rows) {
        stageWidth = std::max(stageWidth, row.stage.size());
        inputWidth = std::max(inputWidth, row.input.size());
    }
    std::printf("%-*s  %-*s  %12s  %12s  %6s\n", int(stageWidth), "stage", int(inputWidth), "input", "ours",
                "bare engine", "ratio");
    for (const Row& row : rows) {
        char ratio[16] = "-";
        // Needs both sides, and a bare value above zero to divide by. 2 ms against 4 ms prints
        // 0.500, so below 1 means ours is the smaller.
        if (row.ours >= 0 && row.bare > 0)
            std::snprintf(ratio, sizeof ratio, "%.3f", row.ours / row.bare);
        std::printf("%-*s  %-*s  %12s  %12s  %6s\n", int(stageWidth), row.stage.c_str(), int(inputWidth),
                    row.input.c_str(), cell(row.ours, row.unit).c_str(), cell(row.bare, row.unit).c_str(), ratio);
    }
    return 0;
}
