// Helpers of the movie and recording tests: photos made by the real ffmpeg, ffprobe's
// answers, console lines, and PATH changed for one test.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace kavrel::testing {

// Runs a program to its end (at most `timeout_ms`) and returns its standard output.
inline std::string run_tool(const QString& program, const QStringList& args, int timeout_ms = 120000) {
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program, args);
    EXPECT_TRUE(process.waitForFinished(timeout_ms)) << program.toStdString();
    EXPECT_EQ(process.exitCode(), 0) << program.toStdString() << " " << args.join(' ').toStdString() << "\n"
                                     << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput().toStdString();
}

// `count` JPEG photos of a test picture, named prefix0001.jpg, prefix0002.jpg, ...
inline void make_photos(const QString& folder, int count, const QString& size = "320x240",
                        const QString& prefix = "20240101_", int first = 1) {
    run_tool("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                        "testsrc=size=" + size + ":rate=25", "-frames:v", QString::number(count), "-start_number",
                        QString::number(first), "-q:v", "3", QDir(folder).filePath(prefix + "%04d.jpg")});
}

// One entry of ffprobe's first video stream or of the format, e.g. "stream=nb_read_frames".
inline std::string probe(const QString& file, const QString& entry, bool count_frames = false) {
    QStringList args = {"-v", "error", "-select_streams", "v:0"};
    if (count_frames) args << "-count_frames";
    args << "-show_entries" << entry << "-of" << "default=noprint_wrappers=1:nokey=1" << file;
    std::string out = run_tool("ffprobe", args);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// What ffprobe complains about when it reads every packet of the file and decodes it
// (empty when each packet of the video becomes a picture without a complaint).
inline std::string read_errors(const QString& file) {
    QProcess process;
    process.start("ffprobe", {"-v", "error", "-select_streams", "v:0", "-count_frames", "-count_packets",
                              "-show_entries", "stream=nb_read_frames,nb_read_packets", "-of", "csv=p=0", file});
    process.waitForFinished(60000);
    std::string errors = process.readAllStandardError().toStdString();
    const QStringList counts = QString::fromUtf8(process.readAllStandardOutput()).trimmed().split(',');
    if (process.exitCode() != 0) errors += "ffprobe exit code " + std::to_string(process.exitCode());
    if (counts.size() != 2 || counts[0] != counts[1] || counts[0].toInt() == 0)
        errors += "frames,packets: " + counts.join(',').toStdString();
    return errors;
}

inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (char c : text) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

inline bool has_line(const std::string& text, const std::string& wanted) {
    for (const std::string& line : lines_of(text))
        if (line == wanted) return true;
    return false;
}

// The index of the first line equal to `wanted`, or -1.
inline int line_index(const std::string& text, const std::string& wanted) {
    const std::vector<std::string> lines = lines_of(text);
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i] == wanted) return static_cast<int>(i);
    return -1;
}

// PATH set for the life of the object.
class ScopedPath {
public:
    explicit ScopedPath(const QByteArray& path) : saved_(qgetenv("PATH")) { qputenv("PATH", path); }
    ~ScopedPath() { qputenv("PATH", saved_); }

private:
    QByteArray saved_;
};

}  // namespace kavrel::testing
