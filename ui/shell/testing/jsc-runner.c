/* For tests only: evaluates a script file as WebKit's engine does in the page, prints the value of its
 * last expression, or the exception and exit status 1. */
#include <jsc/jsc.h>
#include <stdio.h>

int main(int argc, char** argv) {
  gchar* code = NULL;
  gsize length = 0;
  if (argc != 2 || !g_file_get_contents(argv[1], &code, &length, NULL)) {
    fprintf(stderr, "usage: jsc-runner <script file>\n");
    return 2;
  }
  JSCContext* context = jsc_context_new();
  JSCValue* value = jsc_context_evaluate_with_source_uri(context, code, (gssize)length,
                                                         "kerbelle://localhost/assets/index.js", 1);
  JSCException* exception = jsc_context_get_exception(context);
  if (exception) {
    fprintf(stderr, "%s\n", jsc_exception_report(exception));
    return 1;
  }
  gchar* text = jsc_value_to_string(value);
  printf("%s\n", text);
  g_free(text);
  g_object_unref(value);
  g_object_unref(context);
  g_free(code);
  return 0;
}
