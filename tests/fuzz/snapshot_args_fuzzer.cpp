// The snapshot tool's command line parser on any argument list: the input is
// split at its zero bytes into arguments, and the parse writes into memory.
//
// Asserted beyond what the sanitizers see: a run is asked for only with
// options the tool can carry out (sizes, frame and thread counts in their
// ranges, finite angles and zoom, a line length above 0 and normal, a
// tolerance from 0 to 180 degrees, at least one column, an output named
// *.png or '-', a CSV file or the check, and standard output for no file
// beside the check);
// help and version go to the text stream alone, a refusal to the error stream
// alone as its two lines; a run writes nothing; and the same arguments parse
// the same way twice.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "snapshot_options.h"

namespace {

struct Outcome {
  snapshot::Parsed parsed;
  snapshot::Options options;
  std::string out;
  std::string err;
};

std::string Contents(char* buffer, size_t size) {
  std::string text(buffer != nullptr ? buffer : "", size);
  std::free(buffer);
  return text;
}

Outcome Parse(std::vector<std::string> arguments) {
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  char *outBuffer = nullptr, *errBuffer = nullptr;
  size_t outSize = 0, errSize = 0;
  FILE* out = open_memstream(&outBuffer, &outSize);
  FILE* err = open_memstream(&errBuffer, &errSize);
  FUZZ_CHECK(out != nullptr && err != nullptr, "no memory stream");
  Outcome outcome;
  outcome.parsed = snapshot::ParseArguments(static_cast<int>(arguments.size()), argv.data(), &outcome.options, out, err);
  std::fclose(out);
  std::fclose(err);
  outcome.out = Contents(outBuffer, outSize);
  outcome.err = Contents(errBuffer, errSize);
  return outcome;
}

bool EndsInPng(const std::string& name) {
  if (name.size() < 5) return false;
  std::string tail = name.substr(name.size() - 4);
  for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return tail == ".png";
}

bool SameOptions(const snapshot::Options& a, const snapshot::Options& b) {
  return a.output == b.output && a.framesCsv == b.framesCsv && a.lineEnds == b.lineEnds &&
         a.facesCsv == b.facesCsv && a.columns == b.columns && a.check == b.check &&
         std::memcmp(&a.tolerance, &b.tolerance, sizeof a.tolerance) == 0 && a.width == b.width &&
         a.height == b.height && a.frames == b.frames && a.wireframe == b.wireframe && a.threads == b.threads &&
         std::memcmp(&a.yaw, &b.yaw, sizeof a.yaw) == 0 && std::memcmp(&a.pitch, &b.pitch, sizeof a.pitch) == 0 &&
         std::memcmp(&a.zoom, &b.zoom, sizeof a.zoom) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // argv[0], then the input's pieces between zero bytes, at most 40 of them
  std::vector<std::string> arguments = {snapshot::kProgram};
  const char* text = reinterpret_cast<const char*>(data);
  for (size_t start = 0; start <= size && arguments.size() <= 40;) {
    const void* zero = std::memchr(text + start, '\0', size - start);
    const size_t end = zero != nullptr ? static_cast<size_t>(static_cast<const char*>(zero) - text) : size;
    if (end > start || zero != nullptr) arguments.emplace_back(text + start, end - start);
    start = end + 1;
  }

  const Outcome outcome = Parse(arguments);
  switch (outcome.parsed) {
    case snapshot::Parsed::Run: {
      const snapshot::Options& o = outcome.options;
      FUZZ_CHECK(outcome.out.empty() && outcome.err.empty(), "a run wrote '%s' '%s'", outcome.out.c_str(),
                 outcome.err.c_str());
      FUZZ_CHECK(o.width >= 1 && o.width <= snapshot::kMaxSide && o.height >= 1 && o.height <= snapshot::kMaxSide,
                 "size %d x %d", o.width, o.height);
      FUZZ_CHECK(o.frames >= 1 && o.frames <= snapshot::kMaxFrames, "%d frames", o.frames);
      FUZZ_CHECK(o.threads == 0 || (o.threads >= 1 && o.threads <= snapshot::kMaxThreads), "%d threads", o.threads);
      FUZZ_CHECK(std::isfinite(o.yaw) && std::isfinite(o.pitch) && std::isfinite(o.zoom), "yaw %g pitch %g zoom %g",
                 o.yaw, o.pitch, o.zoom);
      FUZZ_CHECK(o.view.lineLength == 0.0f || IsLineLength(o.view.lineLength), "line length %g",
                 static_cast<double>(o.view.lineLength));
      FUZZ_CHECK(!o.output.empty() || !o.framesCsv.empty() || !o.facesCsv.empty() || o.check,
                 "a run with nothing to write or check");
      FUZZ_CHECK(!o.columns.empty(), "a frames CSV of no columns");
      FUZZ_CHECK(!o.check || !o.mesh.empty(), "a check of no mesh file");
      FUZZ_CHECK(o.tolerance >= 0.0f && o.tolerance <= 180.0f, "tolerance %g", static_cast<double>(o.tolerance));
      FUZZ_CHECK(o.output.empty() || o.output == "-" || EndsInPng(o.output), "output '%s'", o.output.c_str());
      // --check prints on standard output: no file goes there beside it
      for (const std::string* file : {&o.output, &o.framesCsv, &o.facesCsv, &o.lineEnds}) {
        FUZZ_CHECK(!o.check || *file != "-", "'-' beside --check");
      }
      break;
    }
    case snapshot::Parsed::Done:
      FUZZ_CHECK(!outcome.out.empty() && outcome.err.empty(), "help or version wrote '%s' to the error stream",
                 outcome.err.c_str());
      break;
    case snapshot::Parsed::Bad: {
      const std::string prefix = std::string(snapshot::kProgram) + ": ";
      const std::string hint = std::string("\nTry '") + snapshot::kProgram + " --help' for more information.\n";
      FUZZ_CHECK(outcome.out.empty(), "a refusal wrote '%s' to the text stream", outcome.out.c_str());
      FUZZ_CHECK(outcome.err.size() > prefix.size() + hint.size() && outcome.err.compare(0, prefix.size(), prefix) == 0 &&
                     outcome.err.compare(outcome.err.size() - hint.size(), hint.size(), hint) == 0,
                 "a refusal reads '%s'", outcome.err.c_str());
      break;
    }
  }

  const Outcome again = Parse(arguments);
  FUZZ_CHECK(again.parsed == outcome.parsed && again.out == outcome.out && again.err == outcome.err &&
                 SameOptions(again.options, outcome.options),
             "the same arguments parse another way the second time");
  return 0;
}
