/* The probe's whole program: each component library is linked around it in
 * full, with only what it declares it needs. Linking is the check. */
int main(void) { return 0; }
