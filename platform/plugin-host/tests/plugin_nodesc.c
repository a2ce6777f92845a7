/* A shared library without a plug-in descriptor. */
int not_a_plugin(void);

int not_a_plugin(void)
{
	return 0;
}
