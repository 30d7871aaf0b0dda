// An output file of the analysis job as a killed run, another program or a
// damaged disk may leave it, read by the resume scan and the record reader.
// The scan keeps whole lines only; a record that reads writes back the same
// line it reads as; a resume keeps exactly the lines that match and cuts
// nothing else, or refuses and leaves the file as it was.
#include <string>
#include <vector>

#include "fuzz_target.h"
#include "scratch_file.h"
#include "tools/analyserecord.h"
#include "tools/analyseshard.h"

namespace fuzz_analyseoutput {

std::string fileText(const std::string &path) {
    std::string text;
    if (FILE *f = fopen(path.c_str(), "rb")) {
        char buffer[4096];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
        fclose(f);
    }
    return text;
}

}  // namespace fuzz_analyseoutput

FUZZ_TARGET(analyseoutput) {
    using namespace fuzz_analyseoutput;
    static FuzzScratchFile file("out.jsonl");
    const std::string text(reinterpret_cast<const char *>(data), size);
    const OutputScan scan = scanOutput(text);
    FUZZ_CHECK(scan.wholeBytes <= text.size());
    std::string joined;
    for (const std::string &line : scan.lines) {
        FUZZ_CHECK(line.find('\n') == std::string::npos);
        joined += line + "\n";
    }
    FUZZ_CHECK(joined == text.substr(0, scan.wholeBytes));

    // Ids of the lines that are records, as a job whose input they match expects them.
    std::vector<std::string> ids;
    bool allRecords = true;
    for (const std::string &line : scan.lines) {
        AnalyseRecord record;
        std::string error, id;
        if (recordFromJson(line, record, error)) {
            const std::string written = recordToJson(record);
            AnalyseRecord again;
            FUZZ_CHECK(recordFromJson(written, again, error));
            FUZZ_CHECK(recordToJson(again) == written);
        }
        if (recordId(line, id)) ids.push_back(id);
        else allRecords = false;
    }
    ids.push_back("one more");

    file.write(data, size);
    size_t done = 0;
    std::string error;
    if (resumeOutput(file.path, ids, done, error)) {
        FUZZ_CHECK(allRecords);
        FUZZ_CHECK(done == scan.lines.size());
        FUZZ_CHECK(fileText(file.path) == joined);
    } else {
        FUZZ_CHECK(!allRecords);
        FUZZ_CHECK(!error.empty());
        FUZZ_CHECK(fileText(file.path) == text);
    }
    return 0;
}
