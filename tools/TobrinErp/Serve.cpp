/*
 * Runs a DDE server under the host's service name, prints each report sent on its topic and
 * answers it with a DDE execute on every conversation it can open with the answering service.
 * ParseOptions fills ServeOptions from the command line. For each report, the topic callback
 * records and prints it, reads PrgParam1 and schedules one QTimer answer per entry of replies;
 * AnswerText builds each answer and SendAnswer sends it. A single-shot idle timer restarted on
 * every report and answer, a periodic session-bus check and --once end the event loop.
 */
#include "Serve.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTimer>
#include <chrono>
#include <fstream>
#include <iostream>
#include <optional>
#include <vector>

#include "core/CodePage.h"
#include "core/TextHelpers.h"
#include "hostlink/DdeClient.h"
#include "hostlink/DdeError.h"
#include "hostlink/DdeServer.h"
#include "hostlink/DdeText.h"

namespace {

// Allow and Refuse differ only in PrgBezarodhat (1 or 0), None sends nothing, and WrongId appends
// "_masik" to the echoed PrgParam1.
enum class Reply { Allow, Refuse, None, WrongId };
enum class NameCase { AsIs, Lower, Upper };

struct ServeOptions {
  std::string service = "Tobrin";
  std::string topic = "DdeServerConvNAVSzamla";
  std::string answerService = "orvento";
  // replies and delaysMs pair up by index, and a shorter delaysMs lends its last value to the
  // rest: --reply allow,refuse,allow --delay-ms 0,500 sends at 0, 500 and 500 ms.
  std::vector<Reply> replies{Reply::Allow};
  std::vector<int> delaysMs{0};
  std::string message = "A feladat feldolgozása rendben megtörtént.";
  NameCase nameCase = NameCase::AsIs;
  // When set, it replaces the generated answer for every reply kind, None included.
  std::optional<std::string> replyText;
  std::string recordFile;
  bool once = false;
  int idleExitMs = 0;
};

std::optional<Reply> ReplyNamed(const QString& name) {
  if (name == "allow") return Reply::Allow;
  if (name == "refuse") return Reply::Refuse;
  if (name == "none") return Reply::None;
  if (name == "wrong-id") return Reply::WrongId;
  return std::nullopt;
}

// The search resumes after the inserted text, so a replacement that contains `what` is not
// replaced again: ReplaceAll("a", "a", "aa") gives "aa".
std::string ReplaceAll(std::string text, const std::string& what, const std::string& with) {
  for (std::size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
  return text;
}

// Fills `options` from the command line; an error text when it is wrong.
std::optional<std::string> ParseOptions(const QStringList& arguments, ServeOptions& options) {
  QCommandLineParser parser;
  DescribeServe(parser);
  // parse, unlike process, hands errors back as text, which RunServe prints before returning 2.
  if (!parser.parse(arguments)) return parser.errorText().toStdString();
  if (parser.isSet("help")) {
    std::cout << parser.helpText().toStdString();
    std::exit(0);
  }
  if (!parser.positionalArguments().isEmpty()) {
    return "unexpected argument \"" + parser.positionalArguments().first().toStdString() + "\"";
  }

  // Giving --reply drops the default single Allow; each name is trimmed, so "allow, refuse" works,
  // and one unknown name fails the whole command line.
  if (parser.isSet("reply")) {
    options.replies.clear();
    for (const QString& name : parser.value("reply").split(',')) {
      std::optional<Reply> reply = ReplyNamed(name.trimmed());
      if (!reply) return "unknown reply \"" + name.toStdString() + "\"";
      options.replies.push_back(*reply);
    }
  }
  // Each delay must be a non-negative integer; split always yields at least one element, so the
  // list never ends up empty.
  if (parser.isSet("delay-ms")) {
    options.delaysMs.clear();
    for (const QString& value : parser.value("delay-ms").split(',')) {
      bool ok = false;
      int delay = value.trimmed().toInt(&ok);
      if (!ok || delay < 0) return "bad delay \"" + value.toStdString() + "\"";
      options.delaysMs.push_back(delay);
    }
  }
  if (parser.isSet("message")) options.message = parser.value("message").toStdString();
  if (parser.isSet("name-case")) {
    QString nameCase = parser.value("name-case");
    if (nameCase == "lower") {
      options.nameCase = NameCase::Lower;
    } else if (nameCase == "upper") {
      options.nameCase = NameCase::Upper;
    } else if (nameCase != "as-is") {
      return "unknown name case \"" + nameCase.toStdString() + "\"";
    }
  }
  if (parser.isSet("reply-text")) {
    std::string text = parser.value("reply-text").toStdString();
    // Only the two-character sequences backslash-r and backslash-n become CR and LF; any other
    // backslash stays as typed.
    options.replyText = ReplaceAll(ReplaceAll(text, "\\r", "\r"), "\\n", "\n");
  }
  if (parser.isSet("record")) options.recordFile = parser.value("record").toStdString();
  options.once = parser.isSet("once");
  if (parser.isSet("idle-exit-ms")) {
    bool ok = false;
    options.idleExitMs = parser.value("idle-exit-ms").toInt(&ok);
    if (!ok || options.idleExitMs <= 0) return "bad value of --idle-exit-ms";
  }
  if (parser.isSet("service")) options.service = parser.value("service").toStdString();
  if (parser.isSet("topic")) options.topic = parser.value("topic").toStdString();
  if (parser.isSet("answer-service")) {
    options.answerService = parser.value("answer-service").toStdString();
  }
  return std::nullopt;
}

// Returns the text after the first '=' of the first line whose name matches without regard to
// ASCII case. It is empty when no line matches, so a report without PrgParam1 is answered with an
// empty id.
std::string ValueOf(const std::vector<std::string>& lines, std::string_view name) {
  for (const std::string& line : lines) {
    std::size_t equals = line.find('=');
    if (equals != std::string::npos &&
        EqualsIgnoringAsciiCase(std::string_view(line).substr(0, equals), name)) {
      return line.substr(equals + 1);
    }
  }
  return {};
}

// The text of one answer; nullopt for no answer.
std::optional<std::string> AnswerText(Reply reply, const std::string& id,
                                      const ServeOptions& options) {
  // A fixed --reply-text wins over every reply kind, so even None sends it; only {id} is filled
  // in.
  if (options.replyText) return ReplaceAll(*options.replyText, "{id}", id);
  if (reply == Reply::None) return std::nullopt;
  auto name = [&](std::string text) {
    if (options.nameCase == NameCase::Lower) return AsciiLower(text);
    if (options.nameCase == NameCase::Upper) return AsciiUpper(text);
    return text;
  };
  // With WrongId and id 42 the first line reads PrgParam1=42_masik; the lines are joined with
  // CRLF, and the name case changes only the three names.
  std::string text = name("PrgParam1") + "=" + (reply == Reply::WrongId ? id + "_masik" : id);
  text += "\r\n" + name("PrgUzenet") + "=" + options.message;
  text += "\r\n" + name("PrgBezarodhat") + "=" + (reply == Reply::Refuse ? "0" : "1");
  return text;
}

void Record(const std::string& file, const std::string& block) {
  std::ofstream out(file, std::ios::binary | std::ios::app);
  out.write(block.data(), static_cast<std::streamsize>(block.size()));
  if (!out) std::cerr << "TobrinErp: cannot write " << file << "\n";
}

// The UTF-8 text goes out in the system code page with a closing zero byte, as one execute to each
// conversation found; finding no instance is reported but ends nothing.
void SendAnswer(const std::string& text, const ServeOptions& options, const CodePage& codePage) {
  // The text is one block, so its own line breaks stay as they were given.
  std::string block = codePage.fromUtf8(text);
  block += '\0';
  std::vector<DdeConversation> instances = DdeConnectList(options.answerService, options.topic);
  if (instances.empty()) {
    std::cerr << "TobrinErp: no instance of " << options.answerService << " to answer\n";
  }
  for (DdeConversation& instance : instances) {
    // nullopt means no acknowledgement came back; true or false tell whether the instance
    // processed the block.
    std::optional<bool> acknowledged = instance.execute(block);
    std::cerr << "TobrinErp: answered " << instance.busName() << ": "
              << (!acknowledged   ? "no acknowledgement"
                  : *acknowledged ? "processed"
                                  : "not processed")
              << "\n";
  }
}

}  // namespace

void DescribeServe(QCommandLineParser& parser) {
  parser.setApplicationDescription(
      "Serves the host's DDE service, prints every report it receives (its lines,\n"
      "then an empty line) and answers it to every instance of the program.");
  parser.addHelpOption();
  parser.addPositionalArgument("serve", "The command (the default).", "[serve]");
  parser.addOptions({
      {"reply",
       "How to answer: allow (PrgBezarodhat=1, the default), refuse (PrgBezarodhat=0), none "
       "(no answer), wrong-id (another PrgParam1). A comma-separated list sends one answer "
       "after another, each at its own delay.",
       "KIND[,KIND...]"},
      {"delay-ms", "Delay of each answer after the report arrived (default 0).", "N[,N...]"},
      {"message", "The PrgUzenet text.", "TEXT"},
      {"name-case", "Letter case of the answer's names: as-is, lower or upper.", "CASE"},
      {"reply-text",
       "Send TEXT as the answer instead, its lines as given; {id} stands for the report's "
       "PrgParam1 value, and \\r and \\n for CR and LF.",
       "TEXT"},
      {"record", "Append the raw bytes of every report (zero byte included) to FILE.", "FILE"},
      {"once", "End after the first report has been answered."},
      {"idle-exit-ms", "End when N ms have passed without a report or an answer.", "N"},
      {"service", "The DDE service to serve (default Tobrin).", "NAME"},
      {"topic", "The topic to serve and to answer on (default DdeServerConvNAVSzamla).", "NAME"},
      {"answer-service", "The service whose instances get the answer (default orvento).", "NAME"},
  });
}

int RunServe(const QStringList& arguments) {
  ServeOptions options;
  if (std::optional<std::string> error = ParseOptions(arguments, options)) {
    std::cerr << "TobrinErp: " << *error << "\n";
    return 2;
  }
  CodePage codePage = CodePage::system();

  // The server is kept in an optional so it can be built inside the try and used after it; a
  // DdeError while registering the service gives exit status 1.
  std::optional<DdeServer> server;
  try {
    server.emplace(options.service);
  } catch (const DdeError& error) {
    std::cerr << "TobrinErp: " << error.what() << "\n";
    return 1;
  }

  // The idle timer is armed only when --idle-exit-ms was given; busy restarts it, so the loop
  // quits after that many ms with no report and no answer.
  QTimer idle;
  idle.setSingleShot(true);
  QObject::connect(&idle, &QTimer::timeout, &QCoreApplication::quit);
  auto busy = [&] {
    if (options.idleExitMs > 0) idle.start(options.idleExitMs);
  };
  busy();

  bool answeredOnce = false;
  server->addTopic(options.topic, [&](const std::string& block) {
    busy();
    // The monotonic clock lets a benchmark measure the way from the
    // program's start to here.
    std::cerr << "TobrinErp: report received at monotonic "
              << std::chrono::duration_cast<std::chrono::microseconds>(
                     std::chrono::steady_clock::now().time_since_epoch())
                     .count()
              << " us\n";
    // Recording comes before decoding, so the file receives the block's raw bytes.
    if (!options.recordFile.empty()) Record(options.recordFile, block);
    std::vector<std::string> lines = CfTextLines(block, codePage);
    for (const std::string& line : lines) std::cout << line << "\n";
    std::cout << std::endl;

    // Under --once, later reports are still printed but not answered.
    if (options.once && answeredOnce) return;
    answeredOnce = true;
    std::string id = ValueOf(lines, "PrgParam1");
    for (std::size_t i = 0; i < options.replies.size(); ++i) {
      int delay = options.delaysMs[std::min(i, options.delaysMs.size() - 1)];
      bool last = i + 1 == options.replies.size();
      std::optional<std::string> text = AnswerText(options.replies[i], id, options);
      // Each answer gets its own single-shot timer, measured from this report. text and last are
      // copied, while options, codePage and busy are captured by reference; they live in
      // RunServe's frame, which stays alive until exec returns.
      QTimer::singleShot(delay, [text, last, &options, &codePage, &busy] {
        if (text) SendAnswer(*text, options, codePage);
        busy();
        // Under --once, the program ends when the timer of the list's last reply fires, whatever
        // the other delays are.
        if (last && options.once) QCoreApplication::quit();
      });
    }
  });
  std::cerr << "TobrinErp: serving " << server->busName() << "\n";

  // A private test bus that goes away takes its stand-ins with it.
  QTimer busWatch;
  // Every 500 ms, checks the session bus and quits once its connection is gone.
  QObject::connect(&busWatch, &QTimer::timeout, [] {
    if (!QDBusConnection::sessionBus().isConnected()) QCoreApplication::quit();
  });
  busWatch.start(500);

  return QCoreApplication::exec();
}
