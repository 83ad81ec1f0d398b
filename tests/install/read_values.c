/*
 * Brings the library up, prints its status, the four readings and the CPU source, then shuts it
 * down.
 */
#include <quorvane.h>
#include <quorvane_ext.h>
#include <stdio.h>
int main(void)
{
    int32_t c = 0, g = 0, m = 0, f = 0, status = Quorvane_Initialize();
    QuorvaneSource cpu = {"", "", ""};
    Quorvane_GetSensorsValue(&c, &g, &m, &f);
    Quorvane_GetSensorSource(QUORVANE_CPU, &cpu);
    int printed = printf("status=%d CPU=%d GPU=%d MBD=%d FAN=%d cpu=%s/%s\n", status, c, g, m, f,
                         cpu.chip, cpu.input);
    Quorvane_Exitialize();
    /* Exits 1 only when printf fails, so a failed bring-up still exits 0. */
    return printed < 0;
}
