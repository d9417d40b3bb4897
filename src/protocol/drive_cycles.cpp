#include "kivra/protocol/drive_cycles.h"

#include <array>
#include <cmath>
#include <optional>

#include "drive/cycle_driver.h"
#include "drive/input_error.h"
#include "support/number_text.h"

namespace kivra::protocol {

namespace {

class DriveSegment : public CycleSegment {
 public:
  DriveSegment(const Step& step, const DriveCycleOptions& options)
      : file_(step.cycle_path, step.cycle_text, options.file), options_(options) {
    const drive::CycleFacts facts = file_.Scan();
    steps_ = static_cast<int64_t>(std::round(facts.endTime / KIVRA_STEP_SIZE));
    if (step.duration_steps == 0 && steps_ < 1) {
      throw drive::InputError(step.cycle_text + " ends at " + support::NumberText(facts.endTime) +
                              " s: give the Run step a length with 'for'");
    }
  }

  int64_t DefaultSteps() const override { return steps_; }

  void Start(const double* inputs) override {
    file_.Rewind();
    std::array<double, drive::kInputCount> constants;
    std::copy(inputs, inputs + drive::kInputCount, constants.begin());
    driver_.reset();
    schedule_.emplace(file_, constants, options_.interpolation);
    driver_.emplace(*schedule_, options_.limits);
  }

  const double* InputsAt(double t) override { return driver_->InputsAt(t); }

  void Observe(double t, const double* outputs) override {
    driver_->Record(t, outputs, /*closing=*/false);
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

}  // namespace kivra::protocol
