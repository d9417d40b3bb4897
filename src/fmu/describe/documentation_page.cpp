/*
 * Builds the FMU's documentation page as one HTML string, appended strictly in page order. The FMI
 * version picks the version named in the headings and the C example; the other prose is shared by
 * both pages. The range and variable tables are generated from Variables(), so they follow the
 * variable table, while figures and names inside the prose are typed in and have to be kept in
 * step by hand. Values from the tables and the identity pass through Escape, whereas the literals
 * already carry their own tags and entities.
 */
#include "fmu/describe/model_description.h"
#include "fmu/describe/xml_text.h"
#include "fmu/fmu_identity.h"
#include "fmu/variable_table.h"
#include "kivra/kivra.h"

namespace kivra::internal::fmu {

namespace {

// A string start value is shown in quotes, so that one without characters still differs from the
// blank cell of a variable that has no start value. The quotes are added before Escape runs over
// the whole cell.
std::string Row(const Variable& v) {
  std::string start = v.is_string   ? "\"" + v.string_start + "\""
                      : v.has_start ? Shortest(v.start)
                                    : "";
  // Reads through v.fmiRow, so a variable listed here needs its FMI row set. The causality and
  // variability names go in unescaped and must therefore be free of markup characters.
  return "<tr><td><code>" + Escape(v.name) + "</code></td><td>" +
         std::to_string(v.fmiRow->value_reference) + "</td><td>" +
         CausalityName(v.fmiRow->causality) + "</td><td>" + VariabilityName(v.fmiRow->variability) +
         "</td><td>" + Escape(v.unit) + "</td><td>" + Escape(start) + "</td><td>" +
         Escape(v.description) + "</td></tr>\n";
}

// The ranges of the model description's min and max, and the inputs that
// must be finite, from the variable table.
std::string RangesSection() {
  // The prose describes what the set calls do and does not follow the code by itself; only the
  // table rows below are generated.
  std::string html =
      "<h2>Ranges</h2>\n<p>A value the model cannot compute with is refused: the set call "
      "returns an error and logs a message naming the variable, its value and its range, "
      "and no value of that call is taken, so the instance keeps its inputs and state and "
      "the next step is the one a run that never saw the value would take. The counts are "
      "integer variables (FMI 2.0 <code>Integer</code>, FMI 3.0 <code>Int32</code>). "
      "Ranges (given as <code>min</code> and <code>max</code> in the model "
      "description):</p>\n<table>\n<tr><th>name</th><th>type</th><th>min</th><th>max</th></tr>\n";
  std::string finite;
  for (const Variable& v : Variables()) {
    // Tests whether a bound is present, not its value, so a minimum of 0 still gets a row. With
    // one bound given, the other cell stays blank; with neither, the variable is left out.
    if (v.min || v.max) {
      html += "<tr><td><code>" + Escape(v.name) + "</code></td><td>" +
              (v.is_integer ? "integer" : "real") + "</td><td>" +
              (v.min ? Shortest(*v.min) : "") + "</td><td>" + (v.max ? Shortest(*v.max) : "") +
              "</td></tr>\n";
    }
  }
  // The exception for passthru_in and the capacity of 4.4 are literal text here, not read from the
  // variable table.
  html += "</table>\n<p>Every real input and parameter must also be a finite number (no NaN "
          "or infinity), except <code>passthru_in</code>, which the model only passes through "
          "and which takes any value. With the built-in cell and <code>capacity_Ah</code> "
          "other than 4.4 the FMU logs a warning (category <code>logStatusWarning</code>) when "
          "initialization ends: the cell's charge counter holds 4.4&nbsp;Ah whatever the "
          "capacity, so the state of charge does not scale with it.</p>\n";
  return html;
}

}  // namespace

// Any version other than 3 yields the FMI 2.0 page; the command-line tool admits only 2 and 3.
std::string DocumentationHtml(int fmi_version) {
  const bool v3 = fmi_version == 3;
  const std::string version = v3 ? "3.0" : "2.0";
  const FmuIdentity& identity = Identity();
  // Escaped once here, because the name goes into both the title and the heading.
  const std::string name = Escape(identity.model_identifier);
  // Adjacent literals are joined before + applies, so each + has a std::string on one side.
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<title>" + name + " FMU (FMI " + version + " co-simulation)</title>\n"
      "<style>body{font-family:sans-serif;max-width:60em;margin:2em auto;}"
      "table{border-collapse:collapse;}td,th{border:1px solid #bbb;padding:2px 6px;"
      "vertical-align:top;}code,pre{background:#f4f4f4;}</style>\n</head>\n<body>\n";
  html += "<h1>" + name + " &mdash; FMI " + version + " co-simulation FMU</h1>\n";
  // This paragraph appears even when the FMU carries its own parameter set. The 4.4 Ah of the
  // built-in cell is also typed into the ranges section and the section on using your own cell, so
  // the three change together.
  html +=
      "<p>A time-domain model of a battery pack of <code>n_series</code> cells in series and "
      "<code>n_parallel</code> branches in parallel: a charge counter, open-circuit voltage and "
      "series resistance from tables (different for charge and discharge), a long-term and a "
      "short-term RC branch, a coulombic efficiency on charge, a lumped thermal model whose "
      "heat input passes a 1&nbsp;s lag, and charge and discharge power limits from temperature "
      "and state of charge. The built-in cell has 4.4&nbsp;Ah, about 3.3&nbsp;V at mid state of "
      "charge and at most about 3.65&nbsp;V. Current is positive when the pack discharges.</p>\n";
  // A terminator as the first character means that no parameter set is bundled, and the paragraph
  // is left out.
  if (*identity.parameter_file != '\0') {
    html += "<p>This FMU's cell is the parameter set <code>resources/" +
            Escape(identity.parameter_file) +
            "</code>, the default of <code>parameter_file</code>.</p>\n";
  }
  html += "<p>Library version " + std::string(kivra_version()) + ".</p>\n";
  html +=
      "<h2>Platforms</h2>\n<p>Linux x86-64 with glibc 2.28 or later (RHEL 8, Ubuntu 20.04, "
      "Debian 10 and later; the binary needs only libc, libm, the dynamic loader and "
      "libgcc_s) and Windows x86-64 (a DLL that imports only KERNEL32 and msvcrt; it also runs "
      "under Wine). The binaries carry the model and their C++ runtime: nothing else needs to "
      "sit beside them.</p>\n";
  // An example of the rule given here, from start time 0: a communication step to 0.0104 s takes
  // 10 model steps, to 0.010 s, and the next one to 0.0208 s takes 11, to 0.021 s. Each target is
  // measured from the start time, not from the last grid point, which is why rounding does not add
  // up.
  html +=
      "<h2>Stepping</h2>\n<p>The model takes fixed internal steps of 1&nbsp;ms (third-order "
      "Runge&ndash;Kutta). Every positive communication step is accepted, and it may change "
      "from one call to the next. The FMU's time after a step is the master's "
      "<i>t</i><sub>c</sub>&nbsp;+&nbsp;<i>h</i>; the model takes whole 1&nbsp;ms steps to the "
      "grid point (start time + <i>n</i>&nbsp;&times;&nbsp;0.001&nbsp;s) nearest to that time. "
      "Rounding in a master's sum of step sizes therefore never accumulates, a step shorter "
      "than half a millisecond takes no model step, and an input set at a time off the grid "
      "(an event at 2.0005&nbsp;s) takes effect at the nearest millisecond. The "
      "communication point must lie within half a step of the model's grid point; a "
      "non-positive or non-finite step, or a point off the grid, is refused with an error "
      "and a log message and changes nothing. The variable <code>time</code> is the model's "
      "clock: the start time plus the number of steps &times; 0.001&nbsp;s. After a step, the "
      "outputs are those of the model at its grid point with the inputs held over the step; "
      "before the first step, those at the start. <code>batt_volts_V</code> is the terminal "
      "voltage held from the previous 1&nbsp;ms step (before the first step, the terminal "
      "voltage at the start); the local <code>term_volts_V</code> is this step's.</p>\n";
  // The words fixed and tunable are typed here, while the variable table prints each variability
  // from its row; a change to one needs the other.
  html +=
      "<p><code>soc_init</code> and <code>temp_init_C</code> are read by the first step only "
      "(fixed); the other parameters are read by every step and may be changed between "
      "steps (tunable).</p>\n";
  // Function names in the shared prose, such as DoStep and Reset, carry no fmi2 or fmi3 prefix,
  // because the same text serves both versions.
  html +=
      "<h2>Restoring a state</h2>\n<p>A state (get, set, serialize, deserialize) holds the "
      "whole instance: the run, where the instance is in the calling sequence, the start time, "
      "<code>result_file</code> and <code>parameter_file</code>. Set into a freshly "
      "instantiated FMU, a serialized state continues the run bit for bit with the next "
      "<code>DoStep</code>; a state taken right after initialization rolls a run back to its "
      "start; a state taken after <code>Reset</code> puts the instance back before "
      "initialization. A check covers every byte of a serialized state: a changed, truncated "
      "or foreign state, or one of another build, is refused with an error and changes "
      "nothing.</p>\n";
  // Comes back with its table and paragraphs closed, so it can stand between two sections.
  html += RangesSection();
  html +=
      "<h2>Using your own cell</h2>\n<p>Set <code>parameter_file</code> to a JSON parameter "
      "set: an absolute path, or one relative to the FMU's <code>resources</code> folder; "
      "empty means the built-in 4.4&nbsp;Ah cell. It is loaded when initialization starts "
      "(or when it is set during initialization); a file that cannot be read or is not a valid "
      "set gives an error there, with the reader's message in the log. Set "
      "<code>capacity_Ah</code> and the other parameters to suit the cell. "
      "<code>make fmu PARAMS=my-cell.json NAME=MyCell</code> builds an FMU with the set in "
      "<code>resources/</code> as its default and its own model identifier and token.</p>\n";
  // At 1 ms a step, the last 1000 steps are the final second of a run: of the 10 s example below,
  // steps 9001 to 10000.
  html +=
      "<h2>The result file</h2>\n<p>Set <code>result_file</code> to a path to have the FMU "
      "write a MAT-file with the model times of the last 1000 steps at terminate. The path is "
      "checked when initialization ends, before any step: its directory must exist, a file "
      "must be creatable in it, and an existing file is replaced only if it is a MAT-file; "
      "otherwise <code>ExitInitializationMode</code> returns an error with a message. The "
      "file is written beside its target and renamed over it when complete.</p>\n";
  // These seven headings must match the cells that Row writes, in number and order.
  html += "<h2>Variables</h2>\n<table>\n<tr><th>name</th><th>value reference</th>"
          "<th>causality</th><th>variability</th><th>unit</th><th>start</th>"
          "<th>description</th></tr>\n";
  // Lists every variable, unlike the ranges table, which takes only those with a bound.
  for (const Variable& v : Variables()) html += Row(v);
  html += "</table>\n";
  // Opens a pre element that stays open through either branch below. The run is 1000 calls of 0.01
  // s, which gives the 10 s named here and passed as the stop time.
  html += "<h2>Example</h2>\n<p>A 10&nbsp;s discharge at 20&nbsp;A in steps of 10&nbsp;ms, "
          "from an importer written in C (error checks left out):</p>\n<pre>\n";
  if (v3) {
    // The example bypasses Escape, so < and & are written as entities. The step is the difference
    // of two products rather than a plain 0.01, so that each call aims at the time n * 0.01 which
    // the next call passes as its communication point. The value references 1 and 103 are typed in
    // and must agree with the variable table.
    html +=
        "fmi3Instance fmu = fmi3InstantiateCoSimulation(\"pack\", token, NULL, fmi3False, "
        "fmi3False,\n    fmi3False, fmi3False, NULL, 0, env, logMessage, NULL);\n"
        "fmi3EnterInitializationMode(fmu, fmi3False, 0.0, 0.0, fmi3True, 10.0);\n"
        "fmi3ValueReference current = 1, soc = 103;\ndouble amps = 20.0, value;\n"
        "fmi3SetFloat64(fmu, &amp;current, 1, &amp;amps, 1);\n"
        "fmi3ExitInitializationMode(fmu);\n"
        "for (int n = 0; n &lt; 1000; ++n) {\n"
        "  bool event, stop, early; double reached;\n"
        "  fmi3DoStep(fmu, n * 0.01, (n + 1) * 0.01 - n * 0.01, fmi3True, &amp;event, "
        "&amp;stop, &amp;early, &amp;reached);\n"
        "  fmi3GetFloat64(fmu, &amp;soc, 1, &amp;value, 1);\n}\n"
        "fmi3Terminate(fmu);\nfmi3FreeInstance(fmu);\n";
  } else {
    // The same run in FMI 2 calls: the start and stop times go to fmi2SetupExperiment, before
    // initialization mode is entered, where FMI 3 passes them on entering it. The current is again
    // set before initialization ends, so it is in place for the first step.
    html +=
        "fmi2Component fmu = fmi2Instantiate(\"pack\", fmi2CoSimulation, guid, resources,\n"
        "    &amp;callbacks, fmi2False, fmi2False);\n"
        "fmi2SetupExperiment(fmu, fmi2False, 0.0, 0.0, fmi2True, 10.0);\n"
        "fmi2EnterInitializationMode(fmu);\n"
        "fmi2ValueReference current = 1, soc = 103;\ndouble amps = 20.0, value;\n"
        "fmi2SetReal(fmu, &amp;current, 1, &amp;amps);\n"
        "fmi2ExitInitializationMode(fmu);\n"
        "for (int n = 0; n &lt; 1000; ++n) {\n"
        "  fmi2DoStep(fmu, n * 0.01, (n + 1) * 0.01 - n * 0.01, fmi2True);\n"
        "  fmi2GetReal(fmu, &amp;soc, 1, &amp;value);\n}\n"
        "fmi2Terminate(fmu);\nfmi2FreeInstance(fmu);\n";
  }
  // Closes the pre element that both examples leave open, then the page.
  html += "</pre>\n</body>\n</html>\n";
  return html;
}

}  // namespace kivra::internal::fmu
