// An activity log of any bytes, read by zorva-report and reported in each
// of its forms.
#include <sstream>

#include "fuzz_support.h"
#include "zorva_report.h"

// Reads the input as a log into one BoardReport, checks that its totals agree, then runs the three
// printers over that same report.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zorva;
    fuzz::FakePlatform fake;
    fake.addFile("ZORVA1.LOG", fuzz::bytes(data, size));
    std::unique_ptr<File> file;
    fake.openForReading("ZORVA1.LOG", file);
    tools::report::BoardReport report(std::nullopt, std::nullopt);
    // No input may make the read fail: garbage still has to give 0.
    fuzz::require(report.readLog(std::move(file), "ZORVA1.LOG") == 0);
    long ends = 0;
    for (const long count : report.ends) ends += count;
    // Each call needs one end: 3 calls may split 2 and 1, not 2 and 2.
    fuzz::require(ends == report.calls && report.unreadable <= report.linesRead && report.secondsOnline >= 0);
    std::ostringstream out;
    tools::report::printText(report, "board", out);
    tools::report::printCsv(report, out);
    tools::report::printHtml(report, "board", out);
    return 0;
}
