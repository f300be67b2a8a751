/* A program in C that shows the library's message box: it has no Qt application of its own,
 * so the library makes one. The box counts down on its default button (the second) and, when
 * the count-down ends, answers with its last button. Prints the answer; 0 when it was 2. */
#include <stdio.h>

#include "skinlib/BrisoltC.h"

int main(void) {
    const int answer = ShowMsgBoxClEx("C caller", "shown from C", 0x101, NULL, NULL, 2);
    printf("answer %d\n", answer);
    return answer == 2 ? 0 : 1;
}
