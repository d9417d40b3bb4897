/*
 * Turns a Run step into a segment that can be played. The constructor scans the cycle file once
 * for its end time, which gives the segment's default length in model steps. Start then rewinds
 * the file and builds a new schedule and driver from the given inputs, and Play passes each of the
 * driver's steps to the segment model. Start must come before Play, because the driver does not
 * exist until then.
 */
#include "protocol/drive_cycles.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "drive/cycle_driver.h"
#include "drive/input_error.h"
#include "support/number_text.h"

namespace kivra::internal::protocol {

namespace {

class DriveSegment : public CycleSegment {
 public:
  DriveSegment(const Step& step, const DriveCycleOptions& options)
      : file_(step.cycle_path, step.cycle_text, options.file), options_(options) {
    const drive::CycleFacts facts = file_.Scan();
    steps_ = static_cast<int64_t>(SecondsToSteps(facts.endTime));
    // A file too short to fill one model step is refused only when the step has no 'for', since
    // the file's length would then have to serve as the step's length.
    if (step.duration_steps == 0 && steps_ < 1) {
      throw drive::InputError(step.cycle_text + " ends at " + support::NumberText(facts.endTime) +
                              " s: give the Run step a length with 'for'");
    }
  }

  int64_t DefaultSteps() const override { return steps_; }

  void Start(const double* inputs) override {
    file_.Rewind();
    std::array<double, kInputCount> constants;
    std::copy(inputs, inputs + kInputCount, constants.begin());
    // The driver is built on *schedule_, so the old one is dropped before emplace destroys the
    // schedule under it.
    driver_.reset();
    schedule_.emplace(file_, constants, options_.interpolation);
    driver_.emplace(*schedule_, options_.limits, nullptr);
  }

  // The shared cycle loop, one model step at a time (the runner checks the
  // step's end after each); its closing call hands over the next inputs.
  void Play(int64_t steps, SegmentModel& model) override {
    struct Stepper {
      SegmentModel& model;
      long long BlockLength(long long, long long) const { return 1; }
      bool Step(const double* inputs, double* outputs, long long) {
        const double* out = model.Step(inputs);
        std::copy(out, out + kOutputCount, outputs);
        return true;
      }
      // The outputs stay those of the last step.
      bool Close(const double* inputs, double*) {
        model.Next(inputs);
        return true;
      }
    } stepper{model};
    driver_->Run(
        steps, stepper, [](double, const double*, const double*, bool) {},
        [&model] { return !model.Ended(); });
  }

 private:
  drive::CycleFile file_;
  DriveCycleOptions options_;
  int64_t steps_ = 0;
  std::optional<drive::InputSchedule> schedule_;
  std::optional<drive::CycleDriver> driver_;
};

}  // namespace

CycleLoader DriveCycleLoader(DriveCycleOptions options) {
  return [options](const Step& step) -> std::unique_ptr<CycleSegment> {
    return std::make_unique<DriveSegment>(step, options);
  };
}

}  // namespace kivra::internal::protocol
