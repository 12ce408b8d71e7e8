// The page of "/supervisors": header with the filter and "Deploy New Node",
// the grid or the details view, and the modal while it is open.
#include "screens/supervisors/supervisors.h"

#include "screens/workshop_parts/catalogue_frame.h"
#include "screens/workshop_parts/models.h"
#include "ui/async.h"
#include "ui/hooks.h"

#include <utility>

namespace kestrune::screens::supervisors {

// Holds the signals of the whole page and hands them down, so the grid, the details view and the
// modal work on the same state. A set selection shows the details view in place of the grid, while
// the modal opens over either one through its own flag. New and edit both fill the same form
// signals before opening the modal, and its submit spawns one task that reads them back. The
// signals belong to the page, so the form and the filter text outlive the views that show them.
ui::Element SupervisorsWorkshop() {
  using namespace ui;
  const auto global_state = state::use_global_state();
  const auto supervisor_list = use_resource([global_state] { return load_supervisors(global_state().database); });
  const auto selected_supervisor = use_signal<std::optional<SupervisorRecord>>();
  const auto show_modal = use_signal<bool>(false);
  const auto editing_supervisor = use_signal<std::optional<SupervisorRecord>>();
  const auto form_name = use_signal<std::string>();
  const auto form_description = use_signal<std::string>();
  const auto form_domain = use_signal<std::string>();
  const auto form_instructions = use_signal<std::string>();
  const auto form_model = use_signal<std::string>();
  const auto form_code = use_signal<std::string>();
  const auto form_bypass = use_signal<bool>(false);
  const auto search_query = use_signal<std::string>();
  const auto form_keywords = use_signal<std::string>();
  const auto form_verifier = use_signal<std::optional<int64_t>>();
  const auto form_priority = use_signal<int32_t>(0);
  const auto form_hide_evidence = use_signal<bool>(false);
  const auto form_report_style = use_signal<std::string>("detailed");
  const auto model_options = use_model_names();
  const auto saving = use_signal<bool>(false);
  const auto modal_error = use_signal<std::string>();
  const auto notice = use_signal<std::string>();

  // Filled by position, so the order must match the members of SupervisorForm. Many neighbours
  // have the same type: swapping form_domain and form_instructions would still compile, and would
  // put each text in the other's field.
  const SupervisorForm form{editing_supervisor, form_name,     form_description, form_domain,
                            form_instructions,  form_model,    form_code,        form_bypass,
                            form_keywords,      form_verifier, form_priority,    form_hide_evidence,
                            form_report_style,  show_modal,    saving,           modal_error};

  // Resets each field because the signals keep their values after the modal closes. Without this,
  // opening a new node after editing one would show the edited node's texts.
  auto on_open_new_supervisor = [form] {
    form.editing_supervisor.set(std::nullopt);
    form.form_name.set("");
    form.form_description.set("");
    form.form_domain.set("");
    form.form_instructions.set("");
    form.form_model.set("");  // "Default model": resolved when the node is created
    form.form_code.set("");
    form.form_bypass.set(false);
    form.form_keywords.set("");
    form.form_verifier.set(std::nullopt);
    form.form_priority.set(0);
    form.form_hide_evidence.set(false);
    form.form_report_style.set("detailed");
    form.error_text.set("");
    form.show_modal.set(true);
  };
  // Copies the record into the form. An absent optional text becomes "", so the form can't tell a
  // missing description from an empty one. The report style falls back to "detailed", the same
  // default a new node gets, and the verifier stays optional.
  const auto on_edit_supervisor = use_callback<void(SupervisorRecord)>([form](SupervisorRecord s) {
    // The record kept here is what tells an edit from a new node, for which the signal is nullopt.
    form.editing_supervisor.set(s);
    form.form_name.set(s.name);
    form.form_description.set(s.description.value_or(""));
    form.form_domain.set(s.domain);
    form.form_instructions.set(s.instructions.value_or(""));
    form.form_model.set(s.model.value_or(""));
    form.form_code.set(s.code.value_or(""));
    form.form_bypass.set(s.bypass_synthesizer);
    form.form_keywords.set(s.fast_path_keywords.value_or(""));
    form.form_verifier.set(s.verification_agent_id);
    form.form_priority.set(s.routing_priority);
    form.form_hide_evidence.set(s.hide_evidence);
    form.form_report_style.set(s.report_style.value_or("detailed"));
    form.error_text.set("");
    form.show_modal.set(true);
  });
  // Gets the page's notice rather than the form's error text, since no modal need be open during a
  // delete; NoticeBar shows it under the header.
  const auto on_delete_supervisor = use_callback<void(int64_t)>([global_state, supervisor_list, notice](int64_t id) {
    spawn([global = global_state.peek(), id, supervisor_list, notice] {
      return delete_supervisor_task(global, id, supervisor_list, notice);
    });
  });
  const auto on_create_supervisor = use_callback<void()>([global_state, form, supervisor_list] {
    if (form.saving.peek()) return;  // a second press would insert twice
    // Set before the spawn, so a second press is turned away even if the task has not started.
    // Nothing in this handler clears it: the task receives it inside the form and has to reset it
    // on success and failure alike, or later presses stop at the check above.
    form.saving.set(true);
    spawn([global = global_state.peek(), form, supervisor_list] {
      return create_supervisor_task(global, form, supervisor_list);
    });
  });

  Element body;
  // Clearing the selection brings the grid back, with its filter intact because search_query lives
  // in the page.
  if (selected_supervisor()) {
    body = component(SupervisorDetails, SupervisorDetailsProps{selected_supervisor, supervisor_list, model_options});
  } else {
    body = component(SupervisorGrid, SupervisorGridProps{supervisor_list, search_query, selected_supervisor,
                                                         on_edit_supervisor, on_delete_supervisor});
  }
  Element modal;
  if (show_modal()) {
    modal = component(SupervisorModal, SupervisorModalProps{form, model_options, on_create_supervisor});
  }
  return div(cls("flex flex-col h-full bg-slate-50"), test_id("supervisors-workshop"),
             component(WorkshopHeader, WorkshopHeaderProps{"hub", "Supervisors Workshop", "Fleet Orchestration Service",
                                                           "Filter nodes...", "Deploy New Node", search_query,
                                                           Callback<void()>(on_open_new_supervisor), "supervisor"}),
             component(NoticeBar, NoticeBarProps{notice, "supervisors-notice"}),
             div(cls("flex-1 min-h-0 overflow-y-auto px-8 pt-2"), std::move(body)), std::move(modal));
}

}  // namespace kestrune::screens::supervisors
